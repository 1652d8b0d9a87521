/*
 * Stores encoded photos as numbered files and reports each result on the main queue. Both ways of
 * saving meet in save(), which checks access, then picks a free name and writes the file under one
 * lock. The work is done on the caller's thread; just the completion is deferred. Access is read
 * from the device profile on each call, so a changed status takes effect with the next save.
 */
#include "platform/ui/UIPhotoAlbum.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAuthorizationKey = "photoLibraryAuthorization";

std::mutex& albumMutex() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}

// The mode is set again on each save: replace drops group and other bits, leaving 0700. The
// error_code overload reports a failure without throwing.
std::string albumFolder() {
    const std::string dir = DeviceFolder::photosPath();
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    return dir;
}

// Asks for access when not determined (granted, once); true when allowed.
bool mayWrite() {
    // An absent key allows the write and stays absent. Not determined is stored as authorised, so
    // later calls take the last line.
    auto profile = DeviceProfile::shared();
    const Value v = profile->value(kAuthorizationKey);
    if (v.isNil()) return true;
    const int64_t status = v.integerValue();
    if (status == UIPhotoAlbumAuthorizationNotDetermined) {
        profile->setValue(kAuthorizationKey, Value::integer(UIPhotoAlbumAuthorizationAuthorized));
        return true;
    }
    return status == UIPhotoAlbumAuthorizationAuthorized;
}

Value deniedError() {
    return Value::error(
        kPhotoAlbumErrorDomain, kPhotoAlbumDataUnavailableError,
        D({{"NSLocalizedDescription", "Data unavailable"},
           {"NSLocalizedFailureReason", "The user has denied the application access to their media."}}));
}

std::string upper(std::string s) {
    // toupper is undefined for negative values, so the char, which may be signed, goes through
    // unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Writes the photo; the asset URL, or nil and the error.
std::pair<Value, Value> save(const Bytes& data, const std::string& extension) {
    if (!mayWrite()) return {Value(), deniedError()};
    // The lock spans the choice of name and the write; otherwise two threads could settle on the
    // same free name.
    std::lock_guard lock(albumMutex());
    const std::string dir = albumFolder();
    const std::string ext = upper(extension.empty() ? "png" : extension);
    // Numbering starts at the file count plus one and steps past names in use. With IMG_0001.PNG
    // and IMG_0003.PNG present, the count is 2, number 3 is taken, and the new file is
    // IMG_0004.PNG.
    size_t n = UIPhotoAlbum::savedPhotoPaths().size() + 1;
    std::string path;
    do {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04zu.%s", n++, ext.c_str());
        path = dir + "/" + name;
    } while (fs::exists(path));
    Value error;
    if (!NSData_File::writePrivateFileAtomically(data, path, &error)) return {Value(), error};
    const std::string id = NSUUID::UUID().UUIDString();
    return {Value::url("assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext), Value()};
}

}  // namespace

UIPhotoAlbumAuthorizationStatus UIPhotoAlbum::authorizationStatus() {
    const Value v = DeviceProfile::shared()->value(kAuthorizationKey);
    if (v.isNil()) return UIPhotoAlbumAuthorizationAuthorized;
    // The clamp keeps the stored number within the enum's values, 0 to 3, before the cast.
    return static_cast<UIPhotoAlbumAuthorizationStatus>(std::clamp<int64_t>(v.integerValue(), 0, 3));
}

void UIPhotoAlbum::setAuthorizationStatus(UIPhotoAlbumAuthorizationStatus status) {
    DeviceProfile::shared()->setValue(kAuthorizationKey, Value::integer(status));
}

void UIPhotoAlbum::writeImageDataToSavedPhotosAlbum(
    const Bytes& data, const std::string& extension,
    std::function<void(const Value& assetURL, const Value& error)> completion) {
    auto [url, error] = save(data, extension);
    if (!error.isNil()) LogWrite("Photo album: the image was not saved: " + error.description());
    // Init-captures: clang 14, the fuzzing build's compiler, cannot capture structured bindings.
    if (completion)
        dispatch_async(dispatch_get_main_queue(), [completion, url = url, error = error] { completion(url, error); });
}

std::vector<std::string> UIPhotoAlbum::savedPhotoPaths() {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code overload a folder that cannot be opened gives an empty list, not an
    // exception.
    for (auto& entry : fs::directory_iterator(DeviceFolder::photosPath(), ec))
        if (entry.is_regular_file()) out.push_back(entry.path().string());
    // Directory order is unspecified. Zero padding lets a plain string sort put IMG_0002 before
    // IMG_0010.
    std::sort(out.begin(), out.end());
    return out;
}

void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image, const std::shared_ptr<NSObject>& target,
                                    const std::string& selector, const Value& contextInfo) {
    const Value png = image ? UIImagePNGRepresentation(image) : Value();
    // The weak pointer keeps a pending save from prolonging the target's life; if the target is
    // gone, the result is dropped. The image is held strongly because it is passed to the
    // selector.
    std::weak_ptr<NSObject> weakTarget = target;
    auto tell = [weakTarget, selector, image, contextInfo](const Value&, const Value& error) {
        auto t = weakTarget.lock();
        if (!t || selector.empty()) return;
        t->performSelector(selector, {Value(image), error, contextInfo});
    };
    // A null image or a failed encoding ends here. The error also goes through the main queue, so
    // the target hears of it after the call returns, as with a real save.
    if (!png.isData()) {
        const Value error =
            Value::error(kPhotoAlbumErrorDomain, -3302, D({{"NSLocalizedDescription", "Invalid data"}}));
        dispatch_async(dispatch_get_main_queue(), [tell, error] { tell(Value(), error); });
        return;
    }
    UIPhotoAlbum::writeImageDataToSavedPhotosAlbum(png.bytes(), "png", tell);
}
