// NSFileManager: the file-system calls the system makes, on the Linux file
// system, with the platform's results and error values.
//
// Errors are error Values in "NSFoundationErrorDomain" with the platform's codes
// (below) and user info {"NSFilePath": path}, plus, where the system said why
// a write failed, "NSUnderlyingError": an error in "NSPOSIXErrorDomain" whose
// code is the errno and whose description is its text; an `error`
// out-parameter may be null. Listings are sorted by name (byte order) so they are stable.
//
// Removing a missing item is an error (code 4) as on the platform; most
// callers only want the item gone, for them `removeItemAtPathIfPresent`
// counts a missing item as removed.
//
// File modes: a file a caller writes (createFile…, NSData/NSString/plist/
// archive writes) gets the platform's default, 0644, or the permissions it
// asks for. The system's own private state is the exception: user defaults,
// the device profile, the keychain, the URL cache's database and its side
// files are written 0600 (writePrivateFileAtomically, PlistFile's Private
// access, SQLiteDatabase), inside a device folder of mode 0700.
//
// Thread safety: the shared manager keeps no state; call it from any thread.
// Two threads writing the same file see last-writer-wins (atomic writes never
// leave a half-written file).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Value.h"

inline constexpr const char* NSFoundationErrorDomain = "NSFoundationErrorDomain";
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
enum NSFileErrorCode : int64_t {
    NSFileNoSuchFileError = 4,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadNoSuchFileError = 260,
    NSFileReadInapplicableStringEncodingError = 261,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
};

// Attribute keys and file types.
inline constexpr const char* NSFileSize = "NSFileSize";
inline constexpr const char* NSFileModificationDate = "NSFileModificationDate";
inline constexpr const char* NSFileCreationDate = "NSFileCreationDate";
inline constexpr const char* NSFileType = "NSFileType";
inline constexpr const char* NSFilePosixPermissions = "NSFilePosixPermissions";
inline constexpr const char* NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* NSFileTypeUnknown = "NSFileTypeUnknown";
inline constexpr const char* NSFileSystemSize = "NSFileSystemSize";
inline constexpr const char* NSFileSystemFreeSize = "NSFileSystemFreeSize";
inline constexpr const char* NSFileSystemNodes = "NSFileSystemNodes";
inline constexpr const char* NSFileSystemFreeNodes = "NSFileSystemFreeNodes";

// Walks a folder tree depth-first in sorted order; paths are relative to the
// root. Taken as a snapshot when created.
class NSDirectoryEnumerator {
public:
    explicit NSDirectoryEnumerator(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    // The next relative path, nil at the end.
    Value nextObject();
    std::vector<std::string> allObjects() const { return paths_; }

private:
    std::vector<std::string> paths_;
    size_t next_ = 0;
};

class NSFileManager {
public:
    static std::shared_ptr<NSFileManager> defaultManager();

    bool fileExistsAtPath(const std::string& path) const;
    bool fileExistsAtPathIsDirectory(const std::string& path, bool* isDirectory) const;
    bool isReadableFileAtPath(const std::string& path) const;
    bool isWritableFileAtPath(const std::string& path) const;
    bool isDeletableFileAtPath(const std::string& path) const;

    // attributes may carry NSFilePosixPermissions. An existing folder is fine
    // with intermediates, error 516 without.
    bool createDirectoryAtPathWithIntermediateDirectoriesAttributesError(const std::string& path,
                                                                         bool withIntermediateDirectories,
                                                                         const Value& attributes = {},
                                                                         Value* error = nullptr);
    // Writes (replacing) the file atomically; `contents` is data (nil = empty).
    bool createFileAtPathContentsAttributes(const std::string& path, const Value& contents,
                                            const Value& attributes = {});
    // The file's bytes as data, nil when it cannot be read.
    Value contentsAtPath(const std::string& path) const;

    // Removes a file or a whole folder. A missing item: error 4, NO.
    bool removeItemAtPathError(const std::string& path, Value* error = nullptr);
    // The same, but a missing item counts as removed (YES, no error).
    bool removeItemAtPathIfPresent(const std::string& path, Value* error = nullptr);
    // Fails with 516 when the destination exists, 4 when the source is missing.
    bool moveItemAtPathToPathError(const std::string& source, const std::string& destination, Value* error = nullptr);
    // Copies a file or a folder tree; the same failures as move.
    bool copyItemAtPathToPathError(const std::string& source, const std::string& destination, Value* error = nullptr);

    // Names in the folder, sorted; nil plus error 260 when it is not a folder.
    Value contentsOfDirectoryAtPathError(const std::string& path, Value* error = nullptr) const;
    // Every relative path below the folder, depth-first, sorted; nil if missing.
    Value subpathsAtPath(const std::string& path) const;
    Value subpathsOfDirectoryAtPathError(const std::string& path, Value* error = nullptr) const;
    // nullptr when the folder is missing.
    std::shared_ptr<NSDirectoryEnumerator> enumeratorAtPath(const std::string& path) const;

    // {NSFileSize, NSFileModificationDate, NSFileCreationDate, NSFileType,
    // NSFilePosixPermissions}; nil plus error 260 when missing.
    Value attributesOfItemAtPathError(const std::string& path, Value* error = nullptr) const;
    // {NSFileSystemSize, NSFileSystemFreeSize, NSFileSystemNodes, NSFileSystemFreeNodes}.
    Value attributesOfFileSystemForPathError(const std::string& path, Value* error = nullptr) const;
    // Applies NSFileModificationDate and NSFilePosixPermissions.
    bool setAttributesOfItemAtPathError(const Value& attributes, const std::string& path, Value* error = nullptr);

    std::string currentDirectoryPath() const;
};

// NSData's file forms.
namespace NSData_File {
// The file's bytes as data; nil plus error 260 (missing) or 257 (no permission).
Value dataWithContentsOfFile(const std::string& path, Value* error = nullptr);
// Atomic: a temporary file in the same folder, flushed to disk, renamed over
// the target; readers see the old or the new file, never a mix. The folder
// must exist.
bool writeToFileAtomically(const Bytes& bytes, const std::string& path, bool atomically, Value* error = nullptr);
// The same atomic write for the system's private state: the new file is 0600
// whatever mode the one it replaces had.
bool writePrivateFileAtomically(const Bytes& bytes, const std::string& path, Value* error = nullptr);
}  // namespace NSData_File

// NSString's file forms. Encodings: 4 UTF-8 (invalid UTF-8 is refused with
// error 261), 10 UTF-16 (byte-order mark honoured, big-endian without one),
// 1 ASCII.
namespace NSString_File {
Value stringWithContentsOfFile(const std::string& path, unsigned long encoding, Value* error = nullptr);
bool writeToFileAtomicallyEncoding(const std::string& text, const std::string& path, bool atomically,
                                   unsigned long encoding, Value* error = nullptr);
}  // namespace NSString_File
