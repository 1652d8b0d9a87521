// UIPhotoAlbum: the device's saved-photos album, a folder of the device
// (DeviceFolder::photosPath(), mode 0700; each photo a 0600 file, since an
// album may hold a screenshot of a password). Photos are kept as encoded
// bytes under increasing names ("IMG_0001.PNG"); an asset URL names each
// ("assets-library://asset/asset.PNG?id=<uuid>&ext=PNG").
//
// Access follows the profile's photo-library authorisation (the profile key
// "photoLibraryAuthorization": 0 not determined, 1 restricted, 2 denied, 3
// authorised; absent: authorised). Not determined is asked once and granted,
// as a user tapping "Allow". Saving without access fails with the error
// domain "ALAssetsLibraryErrorDomain", code -3310.
//
// Threads: saving may run on any thread (it is locked); completions always
// run on the main queue, after the call returns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class UIImage;

enum UIPhotoAlbumAuthorizationStatus : int64_t {
    UIPhotoAlbumAuthorizationNotDetermined = 0,
    UIPhotoAlbumAuthorizationRestricted = 1,
    UIPhotoAlbumAuthorizationDenied = 2,
    UIPhotoAlbumAuthorizationAuthorized = 3,
};

inline constexpr const char* kPhotoAlbumErrorDomain = "ALAssetsLibraryErrorDomain";
inline constexpr int64_t kPhotoAlbumDataUnavailableError = -3310;

namespace UIPhotoAlbum {

UIPhotoAlbumAuthorizationStatus authorizationStatus();
void setAuthorizationStatus(UIPhotoAlbumAuthorizationStatus status);

// Saves encoded image bytes (PNG, JPEG or GIF, told by `extension`); the
// completion gets the asset URL, or nil and the error.
void writeImageDataToSavedPhotosAlbum(const Bytes& data, const std::string& extension,
                                      std::function<void(const Value& assetURL, const Value& error)> completion);

// The files of the album, oldest first (paths).
std::vector<std::string> savedPhotoPaths();

}  // namespace UIPhotoAlbum

// Saves the image (as PNG) to the album; then, on the main queue, performs
// `selector` ("image:didFinishSavingWithError:contextInfo:") on the target
// with the image, the error (nil on success) and `contextInfo`. A nil target
// or empty selector saves without telling anyone.
void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image, const std::shared_ptr<NSObject>& target,
                                    const std::string& selector, const Value& contextInfo);
