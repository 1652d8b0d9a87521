/*
 * Keeps one item per pasteboard, either in the object's memory or as a file in a folder under the
 * device folder. A registry maps device folder and name to one shared object, so callers in a
 * process that ask for the same name see the same item. The public members lock and then go
 * through helpers ending in Locked, which choose between memory and disk. The registry's mutex
 * guards the maps and each board's own mutex guards its item. Removal marks the object, so that
 * holders of it can no longer bring the folder back.
 */
#include "platform/ui/UIPasteboard.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/security/CommonDigest.h"

RT_REGISTER(UIPasteboard)
RT_CLASS_DEFINED(UIPasteboard)

namespace {

// The general pasteboard's folder: "%g" is no escape, so no name maps here.
constexpr const char* kGeneralFolder = "%general";

bool keptAsIs(unsigned char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // A leading dot is escaped, so ".." becomes "%2E." and cannot name the parent folder.
    return c == '-' || c == '_' || (c == '.' && !first);
}

// Takes upper-case digits only, the form fileNameForText writes; a lower-case escape marks a
// foreign file.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text back from a file name; nullopt for a cut name or a foreign file.
std::optional<std::string> textForFileName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            // A character that fileNameForText would have escaped cannot come from it as it
            // stands. The "~" of a cut name is rejected here too.
            if (!keptAsIs(static_cast<unsigned char>(name[i]), i == 0)) return std::nullopt;
            out.push_back(name[i]);
            continue;
        }
        int hi = i + 1 < name.size() ? hexValue(name[i + 1]) : -1;
        int lo = i + 2 < name.size() ? hexValue(name[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example "%2F" gives 2 * 16 + 15 = 47, the slash.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

bool makePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    struct stat st {};
    // A folder that is already there counts as success, a plain file at the path does not. errno
    // is tested first because stat may overwrite it.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Registry {
    std::mutex mutex;
    // By device folder and name: a pasteboard belongs to the device it was opened in.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<UIPasteboard>> named;
    std::map<std::string, std::shared_ptr<UIPasteboard>> general;
};

Registry& registry() {
    static NeverDestroyed<Registry> r;  // reached from any thread until the process ends
    return *r;
}

}  // namespace

std::string UIPasteboard::fileNameForText(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127; a negative char would
        // index outside the digits.
        auto c = static_cast<unsigned char>(text[i]);
        if (keptAsIs(c, i == 0)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    // A longer form keeps at most 120 - 1 - 16 = 103 characters, then "~" and 16 digest digits. If
    // character 102 is a "%", the cut moves back to 102 characters so that no half escape is left.
    // An uncut form never contains "~", so the two kinds cannot collide.
    if (out.size() <= kMaxFileNameLength) return out;
    // Cut, never inside an escape, and mark with "~" (always escaped itself) and a digest.
    size_t keep = kMaxFileNameLength - 1 - 16;
    while (keep > 0 && (out[keep - 1] == '%' || (keep >= 2 && out[keep - 2] == '%'))) --keep;
    std::string digest = Crypto::sha1Hex(text).substr(0, 16);
    return out.substr(0, keep) + "~" + digest;
}

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Asked for at each call: after a change of device folder the caller gets that folder's own
    // object.
    std::string device = DeviceFolder::path();
    auto& slot = r.general[device];
    if (!slot) {
        slot = make<UIPasteboard>();
        slot->devicePath_ = device;
        slot->folderName_ = kGeneralFolder;
        // Set without looking at the disk; the folder is made by the first write. name_ stays
        // empty, which is why the log messages fall back to folderName_.
        slot->persistent_ = true;
    }
    return slot;
}

std::shared_ptr<UIPasteboard> UIPasteboard::pasteboardWithNameCreate(const std::string& name, bool create) {
    if (name.empty()) return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::string device = DeviceFolder::path();
    auto key = std::make_pair(device, name);
    // An open pasteboard is returned whatever `create` says, and with it an item that exists only
    // in this process's memory.
    if (auto it = r.named.find(key); it != r.named.end()) return it->second;
    auto board = make<UIPasteboard>();
    board->name_ = name;
    board->devicePath_ = device;
    board->folderName_ = fileNameForText(name);
    // Made persistent by this or another process earlier: it is on the device.
    board->persistent_ = isFolder(board->folderLocked());
    if (!board->persistent_ && !create) return nullptr;
    r.named.emplace(key, board);
    return board;
}

void UIPasteboard::discardOpenPasteboards() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Objects that callers still hold stay alive, but the next lookup makes a new one.
    r.named.clear();
    r.general.clear();
}

void UIPasteboard::removePasteboardWithName(const std::string& name) {
    if (name.empty()) return;
    auto& r = registry();
    std::shared_ptr<UIPasteboard> board;
    std::string device = DeviceFolder::path();
    {
        // The registry's lock is released before the board's is taken, so the two are not held
        // together here.
        std::lock_guard lock(r.mutex);
        auto it = r.named.find({device, name});
        if (it != r.named.end()) {
            board = it->second;
            r.named.erase(it);
        }
    }
    if (board) {
        std::lock_guard lock(board->mutex_);
        // Set before the folder is deleted: a write through a held object either finishes earlier
        // and is deleted with the folder, or sees the flag and does nothing.
        board->removed_ = true;
        board->memory_ = {};
    }
    // Built from the name, not from the object, so a persistent pasteboard that this process never
    // opened is removed as well.
    std::string folder = device + "/pasteboards/" + fileNameForText(name);
    NSFileManager::defaultManager()->removeItemAtPathIfPresent(folder);
}

std::string UIPasteboard::folderLocked() const { return devicePath_ + "/pasteboards/" + folderName_; }

// False after removal too, so the helpers test removed_ first; otherwise a removed pasteboard
// would start to use memory_.
bool UIPasteboard::onDiskLocked() const { return !removed_ && persistent_; }

bool UIPasteboard::isPersistent() const {
    std::lock_guard lock(mutex_);
    return onDiskLocked();
}

void UIPasteboard::setPersistent(bool persistent) {
    std::lock_guard lock(mutex_);
    if (removed_ || folderName_ == kGeneralFolder || persistent == persistent_) return;
    if (persistent) {
        Item item = memory_;
        // Has to change before writeLocked, which picks memory or disk by this flag. Even an empty
        // item makes the folder, and the folder's existence is what marks the pasteboard as
        // persistent for a later lookup.
        persistent_ = true;
        memory_ = {};
        writeLocked(item);
    } else {
        // Read while the flag still points to the disk and before the folder goes.
        Item item = readLocked();
        NSFileManager::defaultManager()->removeItemAtPathIfPresent(folderLocked());
        persistent_ = false;
        memory_ = item;
    }
}

UIPasteboard::Item UIPasteboard::readLocked() const {
    if (removed_) return {};
    if (!onDiskLocked()) return memory_;
    Value names = NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(folderLocked());
    for (const Value& file : names.items()) {
        auto type = textForFileName(file.str());
        if (!type) continue;  // a cut name cannot be read back; its data stays with the folder
        Value data = NSData_File::dataWithContentsOfFile(folderLocked() + "/" + file.str());
        if (data.isData()) return {*type, data};
    }
    return {};
}

void UIPasteboard::writeLocked(const Item& item) {
    if (removed_) return;
    if (!onDiskLocked()) {
        memory_ = item;
        return;
    }
    const std::string folder = folderLocked();
    // mkdir makes one level only, so the parent comes first.
    if (!makePrivateFolder(devicePath_ + "/pasteboards") || !makePrivateFolder(folder)) {
        LogWrite("UIPasteboard: cannot make the folder of pasteboard " + (name_.empty() ? folderName_ : name_));
        return;
    }
    // Empty when the item is being cleared: nothing is written then, and the loop below deletes
    // the files but leaves the folder, so the pasteboard stays persistent.
    const std::string keep = item.data.isData() ? fileNameForText(item.type) : std::string();
    // The new file is written before the old ones are removed, so a failed write leaves the
    // previous item in place.
    if (!keep.empty() && !NSData_File::writePrivateFileAtomically(item.data.bytes(), folder + "/" + keep)) {
        LogWrite("UIPasteboard: cannot write pasteboard " + (name_.empty() ? folderName_ : name_));
        return;
    }
    // One item at a time: the other types' files go.
    Value names = NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(folder);
    for (const Value& file : names.items())
        if (file.str() != keep) NSFileManager::defaultManager()->removeItemAtPathIfPresent(folder + "/" + file.str());
}

Value UIPasteboard::dataForPasteboardType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    if (removed_) return Value();
    if (!onDiskLocked()) return memory_.type == type ? memory_.data : Value();
    // The name is computed from the type and never decoded, so an item whose file name was cut is
    // found as well.
    Value data = NSData_File::dataWithContentsOfFile(folderLocked() + "/" + fileNameForText(type));
    return data.isData() ? data : Value();
}

void UIPasteboard::setDataForPasteboardType(const Value& data, const std::string& type) {
    std::lock_guard lock(mutex_);
    // Anything that is not data becomes an empty item, which writeLocked treats as a clear.
    writeLocked(data.isData() ? Item{type, data.copy()} : Item{});
}

Value UIPasteboard::string() const {
    // Takes no lock here: the call locks mutex_ itself, and std::mutex must not be locked twice by
    // one thread.
    Value data = dataForPasteboardType(UIPasteboardTypeUTF8PlainText);
    if (!data.isData()) return Value();
    const Bytes& b = data.bytes();
    return Value(std::string(b.begin(), b.end()));
}

void UIPasteboard::setString(const Value& text) {
    if (!text.isString()) {
        // Clears the whole pasteboard, even when its item is of another type.
        setDataForPasteboardType(Value(), UIPasteboardTypeUTF8PlainText);
        return;
    }
    const auto& s = text.str();
    // Passes the length along, so a zero byte inside the text does not end it.
    setDataForPasteboardType(Value::data(s.data(), s.size()), UIPasteboardTypeUTF8PlainText);
}
