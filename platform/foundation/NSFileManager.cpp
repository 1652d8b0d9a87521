/*
 * Carries out file and folder operations with POSIX calls and std::filesystem, and reports failure
 * through the return value plus an optional error Value. The manager's methods check their paths,
 * make the system call and translate errno into a Foundation error code through the helpers at the
 * top. File contents pass through readBytes and writeBytes, which also serve the data and string
 * functions at the end; the string functions add only the encoding step. Atomic writes fill a
 * temporary file beside the target and rename it into place, so the target name refers to either
 * the old or the new contents.
 */
#include "platform/foundation/NSFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/NeverDestroyed.h"

namespace fs = std::filesystem;

namespace {

// A systemError of 0 means that no system call failed, for example when a path was empty or the
// destination already existed; the error then carries the path alone.
Value fileError(int64_t code, const std::string& path, int systemError = 0) {
    Value info = Value::mutableDictionary({{NSFilePathErrorKey, path}});
    // The system's own reason, so that a failure can be told apart in a log.
    if (systemError != 0)
        info.set("NSUnderlyingError",
                 Value::error("NSPOSIXErrorDomain", systemError,
                              D({{"NSLocalizedDescription", Value(std::string(std::strerror(systemError)))}})));
    return Value::error(NSFoundationErrorDomain, code, info.copy());
}

// The constant false lets a caller report and leave in one statement, as in "return
// fileFail(...)". Callers that don't want details may pass a null error.
bool fileFail(Value* error, int64_t code, const std::string& path, int systemError = 0) {
    if (error) *error = fileError(code, path, systemError);
    return false;
}

// When writing, ENOENT usually means that a parent folder is missing, and ENOTDIR that a parent is
// a plain file. Codes without a case, such as EISDIR, become the unknown error, but fileFail can
// still attach the errno itself.
int64_t writeCodeForErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return NSFileNoSuchFileError;
        case EACCES:
        case EPERM:
        case EROFS: return NSFileWriteNoPermissionError;
        case EEXIST: return NSFileWriteFileExistsError;
        case ENOSPC:
        case EDQUOT: return NSFileWriteOutOfSpaceError;
        default: return NSFileWriteUnknownError;
    }
}

// EISDIR, which readBytes reports for a folder, has no case of its own and ends up as
// NSFileReadUnknownError.
int64_t readCodeForErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return NSFileReadNoSuchFileError;
        case EACCES:
        case EPERM: return NSFileReadNoPermissionError;
        default: return NSFileReadUnknownError;
    }
}

// Uses lstat, so a symbolic link counts even if its target is gone. Such a link can therefore be
// removed or moved, and it blocks its name as a destination. fileExistsAtPath follows links and
// would answer false for it.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Follows links, unlike exists(): a link to a folder counts as a folder.
bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sorted names of a folder; false when it cannot be listed.
bool listFolder(const std::string& path, std::vector<std::string>& names) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        names.push_back(it->path().filename().string());
    }
    // The file system returns entries in no fixed order; sorting makes results repeatable.
    std::sort(names.begin(), names.end());
    return true;
}

// Appends paths relative to root, depth first, with a folder ahead of its contents. Names are
// sorted within each folder, not over the whole list: with a folder "b" holding "c" next to a file
// "b.txt" the order is "b", "b/c", "b.txt".
void collectSubpaths(const std::string& root, const std::string& relative, std::vector<std::string>& out, int depth) {
    if (depth > 256) return;  // a link loop cannot recurse for ever
    std::vector<std::string> names;
    std::string folder = relative.empty() ? root : root + "/" + relative;
    // A folder that cannot be listed keeps its own entry, added by the caller, and the walk goes
    // on with its siblings.
    if (!listFolder(folder, names)) return;
    for (auto& name : names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        out.push_back(rel);
        struct stat st;
        // lstat keeps the walk from entering symbolic links: a link to a folder is listed as an
        // entry but its contents are not.
        if (::lstat((root + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            collectSubpaths(root, rel, out, depth + 1);
    }
}

Value stringArray(const std::vector<std::string>& items) {
    std::vector<Value> values;
    values.reserve(items.size());
    for (auto& s : items) values.emplace_back(s);
    return Value::array(std::move(values));
}

// write may accept fewer bytes than asked, so the loop moves on by what was taken and offers the
// rest again. EINTR means that a signal interrupted the call, which is then repeated. On false
// errno still holds the reason, and callers must save it before their next system call.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A rename is a change to the folder, so the folder must be flushed too for the new name to
// survive a power loss. This is best effort: the file is already in place, and a failure here is
// not reported.
void syncFolderOf(const std::string& path) {
    std::string folder = NSString::stringByDeletingLastPathComponent(path);
    // A bare file name has no folder part and means the current folder.
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeBytes(const Bytes& bytes, const std::string& path, bool atomically, Value* error, mode_t mode = 0644) {
    if (path.empty()) return fileFail(error, NSFileWriteUnknownError, path);
    if (!atomically) {
        // O_TRUNC empties an existing file before the first new byte is written, which is the
        // difference from the atomic path below. Here mode applies only if the file is created,
        // and the umask reduces it.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd < 0) return fileFail(error, writeCodeForErrno(errno), path, errno);
        bool ok = writeAll(fd, bytes.data(), bytes.size());
        // Saved before close, which may overwrite errno.
        int err = errno;
        ::close(fd);
        return ok ? true : fileFail(error, writeCodeForErrno(err), path, err);
    }
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // For "/data/a.txt" the template is "/data/.a.txt.tmp.XXXXXX".
    std::string folder = NSString::stringByDeletingLastPathComponent(path);
    std::string tmpl =
        (folder.empty() ? std::string(".") : folder) + "/." + NSString::lastPathComponent(path) + ".tmp.XXXXXX";
    // mkstemp replaces the XXXXXX in place, so it needs a writable buffer that ends in a null
    // byte.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return fileFail(error, writeCodeForErrno(errno), path, errno);
    std::string tmp(name.data());
    // mkstemp creates the file with mode 0600, so the wanted mode is set explicitly, and the umask
    // plays no part. The data is flushed before the rename; otherwise a power loss could leave the
    // final name on a file whose bytes never reached the disk.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int err = errno;
    // close stands first so that it runs even when an earlier step has failed; with the operands
    // swapped the descriptor would leak.
    ok = (::close(fd) == 0) && ok;
    // rename replaces an existing target in one step. If the target is a symbolic link, the link
    // itself is replaced, not the file it points to.
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return fileFail(error, writeCodeForErrno(err), path, err);
    }
    syncFolderOf(path);
    return true;
}

// Sets err only on failure; out is meaningful only when the result is true.
bool readBytes(const std::string& path, Bytes& out, int& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st;
    // Opening a folder read-only succeeds, so it is turned away here with the errno that a read
    // would give.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        err = EISDIR;
        return false;
    }
    out.clear();
    uint8_t buffer[65536];
    // Reads until end of file instead of relying on the size from fstat, since files such as those
    // under /proc report 0 although they have contents.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

// Links inside the tree are copied as links, not as the files they point to. Errors name the
// destination even when the source was the cause.
bool copyTree(const std::string& source, const std::string& destination, Value* error) {
    std::error_code ec;
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return fileFail(error, writeCodeForErrno(ec.value()), destination, ec.value());
    return true;
}

}  // namespace

// Returns nil once the list is used up, and goes on doing so, because next_ no longer moves.
Value NSDirectoryEnumerator::nextObject() {
    if (next_ >= paths_.size()) return {};
    return Value(paths_[next_++]);
}

std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
    // A local static is initialized once, on first use, even when several threads arrive together.
    static NeverDestroyed<std::shared_ptr<NSFileManager>> manager(std::make_shared<NSFileManager>());
    return *manager;
}

bool NSFileManager::fileExistsAtPath(const std::string& path) const {
    return fileExistsAtPathIsDirectory(path, nullptr);
}

// Follows links, so a link whose target is missing counts as absent. isDir may be null; otherwise
// it is written in both outcomes.
bool NSFileManager::fileExistsAtPathIsDirectory(const std::string& path, bool* isDir) const {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (isDir) *isDir = false;
        return false;
    }
    if (isDir) *isDir = S_ISDIR(st.st_mode);
    return true;
}

bool NSFileManager::isReadableFileAtPath(const std::string& path) const {
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool NSFileManager::isWritableFileAtPath(const std::string& path) const {
    return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

// Deleting an entry changes its folder, not the file, so the parent's write and search permissions
// decide and the file's own mode does not matter.
bool NSFileManager::isDeletableFileAtPath(const std::string& path) const {
    if (!exists(path)) return false;
    std::string folder = NSString::stringByDeletingLastPathComponent(path);
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

bool NSFileManager::createDirectoryAtPathWithIntermediateDirectoriesAttributesError(const std::string& path,
                                                                                    bool withIntermediateDirectories,
                                                                                    const Value& attributes,
                                                                                    Value* error) {
    if (path.empty()) return fileFail(error, NSFileWriteUnknownError, path);
    // An existing folder is a success only when intermediate folders were asked for, which makes
    // that form repeatable; without them, or when the path is a plain file, it is an error.
    if (exists(path)) {
        if (withIntermediateDirectories && isDirectory(path)) return true;
        return fileFail(error, NSFileWriteFileExistsError, path);
    }
    mode_t mode = 0755;
    // The mask keeps the permission, set-id and sticky bits and drops anything else in the number.
    if (auto perms = attributes[NSFilePosixPermissions]; perms.isNumber())
        mode = static_cast<mode_t>(perms.integerValue() & 07777);
    // Both ways of creating a folder are subject to the umask, so the chmod below sets the exact
    // mode afterwards. It touches only the last folder; intermediate ones keep their default
    // permissions.
    if (withIntermediateDirectories) {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) return fileFail(error, writeCodeForErrno(ec.value()), path, ec.value());
    } else if (::mkdir(path.c_str(), 0755) != 0) {
        return fileFail(error, writeCodeForErrno(errno), path, errno);
    }
    ::chmod(path.c_str(), mode);
    return true;
}

// Replaces an existing file in one atomic step. The caller learns only that it failed, since no
// error is passed on.
bool NSFileManager::createFileAtPathContentsAttributes(const std::string& path, const Value& contents,
                                                       const Value& attributes) {
    mode_t mode = 0644;
    if (auto perms = attributes[NSFilePosixPermissions]; perms.isNumber())
        mode = static_cast<mode_t>(perms.integerValue() & 07777);
    return writeBytes(contents.bytes(), path, true, nullptr, mode);
}

Value NSFileManager::contentsAtPath(const std::string& path) const {
    return NSData_File::dataWithContentsOfFile(path, nullptr);
}

bool NSFileManager::removeItemAtPathError(const std::string& path, Value* error) {
    // remove_all treats a missing path as success, so the absence has to be caught here to be
    // reported.
    if (path.empty() || !exists(path)) return fileFail(error, NSFileNoSuchFileError, path);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fileFail(error, writeCodeForErrno(ec.value()), path, ec.value());
    return true;
}

// An empty path is not taken as "already gone"; it falls through and fails with
// NSFileNoSuchFileError.
bool NSFileManager::removeItemAtPathIfPresent(const std::string& path, Value* error) {
    if (!path.empty() && !exists(path)) return true;
    return removeItemAtPathError(path, error);
}

bool NSFileManager::moveItemAtPathToPathError(const std::string& source, const std::string& destination, Value* error) {
    if (source.empty() || !exists(source)) return fileFail(error, NSFileNoSuchFileError, source);
    if (destination.empty()) return fileFail(error, NSFileWriteUnknownError, destination);
    // rename would silently replace an existing file, so an occupied destination is refused first.
    if (exists(destination)) return fileFail(error, NSFileWriteFileExistsError, destination);
    if (::rename(source.c_str(), destination.c_str()) == 0) return true;
    // EXDEV means that source and destination lie on different file systems, the one failure that
    // copying can get round.
    if (errno != EXDEV) return fileFail(error, writeCodeForErrno(errno), destination, errno);
    // Across volumes: copy, then remove the source.
    if (!copyTree(source, destination, error)) return false;
    std::error_code ec;
    fs::remove_all(source, ec);
    return true;
}

bool NSFileManager::copyItemAtPathToPathError(const std::string& source, const std::string& destination, Value* error) {
    if (source.empty() || !exists(source)) return fileFail(error, NSFileNoSuchFileError, source);
    if (destination.empty()) return fileFail(error, NSFileWriteUnknownError, destination);
    // fs::copy would merge into an existing folder or place the file inside it, so an existing
    // destination is refused beforehand.
    if (exists(destination)) return fileFail(error, NSFileWriteFileExistsError, destination);
    return copyTree(source, destination, error);
}

// Gives bare names in sorted order, hidden ones included. Every failure is reported as
// NSFileReadNoSuchFileError, whether the path is missing, is no folder or cannot be listed.
Value NSFileManager::contentsOfDirectoryAtPathError(const std::string& path, Value* error) const {
    std::vector<std::string> names;
    if (path.empty() || !isDirectory(path) || !listFolder(path, names)) {
        fileFail(error, NSFileReadNoSuchFileError, path);
        return {};
    }
    return stringArray(names);
}

Value NSFileManager::subpathsAtPath(const std::string& path) const {
    return subpathsOfDirectoryAtPathError(path, nullptr);
}

Value NSFileManager::subpathsOfDirectoryAtPathError(const std::string& path, Value* error) const {
    if (path.empty() || !isDirectory(path)) {
        fileFail(error, NSFileReadNoSuchFileError, path);
        return {};
    }
    std::vector<std::string> out;
    collectSubpaths(path, "", out, 0);
    return stringArray(out);
}

// The whole tree is walked before the enumerator is returned, so it holds a snapshot: later
// changes on disk do not show. The result is null if the path is no folder, whereas an empty
// folder gives an enumerator whose first object is nil.
std::shared_ptr<NSDirectoryEnumerator> NSFileManager::enumeratorAtPath(const std::string& path) const {
    if (path.empty() || !isDirectory(path)) return nullptr;
    std::vector<std::string> out;
    collectSubpaths(path, "", out, 0);
    return std::make_shared<NSDirectoryEnumerator>(std::move(out));
}

Value NSFileManager::attributesOfItemAtPathError(const std::string& path, Value* error) const {
    struct statx sx;
    // statx can deliver the birth time, which plain stat lacks on Linux. NOFOLLOW makes a symbolic
    // link describe itself, so NSFileTypeSymbolicLink can occur.
    if (path.empty() ||
        ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        // With an empty path statx never ran and errno would be a leftover, so ENOENT is used in
        // its place.
        fileFail(error, readCodeForErrno(path.empty() ? ENOENT : errno), path);
        return {};
    }
    const char* type = NSFileTypeUnknown;
    if (S_ISREG(sx.stx_mode)) type = NSFileTypeRegular;
    else if (S_ISDIR(sx.stx_mode)) type = NSFileTypeDirectory;
    else if (S_ISLNK(sx.stx_mode)) type = NSFileTypeSymbolicLink;
    double modified = sx.stx_mtime.tv_sec + sx.stx_mtime.tv_nsec / 1e9;
    // Not every file system records a birth time; the change time stands in.
    double created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec + sx.stx_btime.tv_nsec / 1e9
                                                 : std::min(modified, sx.stx_ctime.tv_sec + sx.stx_ctime.tv_nsec / 1e9);
    return D({{NSFileSize, Value::unsignedInteger(sx.stx_size)},
              {NSFileModificationDate, Value::date(modified)},
              {NSFileCreationDate, Value::date(created)},
              {NSFileType, type},
              {NSFilePosixPermissions, Value::integer(sx.stx_mode & 07777)}});
}

Value NSFileManager::attributesOfFileSystemForPathError(const std::string& path, Value* error) const {
    struct statvfs vfs;
    if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) {
        fileFail(error, readCodeForErrno(path.empty() ? ENOENT : errno), path);
        return {};
    }
    // The block counts are in units of f_frsize; f_bsize is used only when that is 0.
    uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Free space uses f_bavail, which leaves out blocks reserved for the superuser, so it is what
    // an ordinary process can fill. With 4096-byte blocks, 1000 available ones give 4096000 bytes.
    return D({{NSFileSystemSize, Value::unsignedInteger(block * vfs.f_blocks)},
              {NSFileSystemFreeSize, Value::unsignedInteger(block * vfs.f_bavail)},
              {NSFileSystemNodes, Value::unsignedInteger(vfs.f_files)},
              {NSFileSystemFreeNodes, Value::unsignedInteger(vfs.f_favail)}});
}

// Applies permissions and the modification date; other keys are ignored. The steps are separate,
// so permissions already set stay in force if the date then fails.
bool NSFileManager::setAttributesOfItemAtPathError(const Value& attributes, const std::string& path, Value* error) {
    if (path.empty() || !exists(path)) return fileFail(error, NSFileNoSuchFileError, path);
    if (auto perms = attributes[NSFilePosixPermissions]; perms.isNumber()) {
        if (::chmod(path.c_str(), static_cast<mode_t>(perms.integerValue() & 07777)) != 0)
            return fileFail(error, writeCodeForErrno(errno), path, errno);
    }
    if (auto date = attributes[NSFileModificationDate]; date.isDate()) {
        double t = date.timeIntervalSince1970();
        struct timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time as it is; only the modification time changes.
        times[0].tv_nsec = UTIME_OMIT;
        // floor keeps the nanoseconds non-negative for dates before 1970, as utimensat requires:
        // -1.25 becomes -2 seconds plus 750000000 nanoseconds.
        times[1].tv_sec = static_cast<time_t>(std::floor(t));
        times[1].tv_nsec = static_cast<long>((t - std::floor(t)) * 1e9);
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
            return fileFail(error, writeCodeForErrno(errno), path, errno);
    }
    return true;
}

std::string NSFileManager::currentDirectoryPath() const {
    std::error_code ec;
    auto p = fs::current_path(ec);
    // An empty string stands for failure, for example when the current folder has been deleted.
    return ec ? std::string() : p.string();
}

namespace NSData_File {

// An empty file gives an empty data value; nil means that the read failed.
Value dataWithContentsOfFile(const std::string& path, Value* error) {
    Bytes bytes;
    int err = 0;
    if (path.empty() || !readBytes(path, bytes, err)) {
        fileFail(error, readCodeForErrno(path.empty() ? ENOENT : err), path);
        return {};
    }
    return Value::data(std::move(bytes));
}

bool writeToFileAtomically(const Bytes& bytes, const std::string& path, bool atomically, Value* error) {
    return writeBytes(bytes, path, atomically, error);
}

// Mode 0600 limits the file to its owner. The temporary file has that mode from its creation, and
// the rename puts a new file in place of an older one that had wider permissions.
bool writePrivateFileAtomically(const Bytes& bytes, const std::string& path, Value* error) {
    return writeBytes(bytes, path, true, error, 0600);
}

}  // namespace NSData_File

namespace NSString_File {

namespace {
constexpr unsigned long kASCII = 1, kUTF8 = 4, kUTF16 = 10;

// The first two bytes choose the byte order: FF FE is little-endian, FE FF is big-endian, and
// without a mark big-endian is assumed. So FF FE 41 00 and 00 41 both decode to "A". The mark is
// not part of the text.
bool decodeUTF16(const Bytes& b, std::string& out) {
    size_t start = 0;
    bool little = false;
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        little = true;
        start = 2;
    } else if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        start = 2;
    }
    // An odd number of bytes would leave half a unit, so the data is rejected as a whole. Empty
    // data passes and gives an empty string.
    if ((b.size() - start) % 2 != 0) return false;
    std::u16string units;
    for (size_t i = start; i + 1 < b.size(); i += 2)
        units.push_back(little ? char16_t(b[i] | (b[i + 1] << 8)) : char16_t((b[i] << 8) | b[i + 1]));
    out = NSString::utf8(units);
    return true;
}
}  // namespace

Value stringWithContentsOfFile(const std::string& path, unsigned long encoding, Value* error) {
    Bytes bytes;
    int err = 0;
    if (path.empty() || !readBytes(path, bytes, err)) {
        fileFail(error, readCodeForErrno(path.empty() ? ENOENT : err), path);
        return {};
    }
    std::string text;
    if (encoding == kUTF16) {
        if (!decodeUTF16(bytes, text)) {
            fileFail(error, NSFileReadInapplicableStringEncodingError, path);
            return {};
        }
        return Value(text);
    }
    text.assign(bytes.begin(), bytes.end());
    // An encoding other than the three constants makes this false, so it is reported like
    // undecodable bytes.
    bool valid = encoding == kASCII ? std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })
                                    : encoding == kUTF8 && NSString::isValidUTF8(text);
    if (!valid) {
        fileFail(error, NSFileReadInapplicableStringEncodingError, path);
        return {};
    }
    // Drops a leading UTF-8 byte order mark, which would otherwise be an invisible first
    // character. ASCII text cannot begin with these bytes, so only UTF-8 is affected.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return Value(text);
}

// The text is fully encoded before writeBytes runs, so an encoding failure leaves an existing file
// untouched.
bool writeToFileAtomicallyEncoding(const std::string& text, const std::string& path, bool atomically,
                                   unsigned long encoding, Value* error) {
    Bytes bytes;
    if (encoding == kUTF16) {
        // UTF-16 is written big-endian with its mark, which decodeUTF16 recognizes: "A" becomes FE
        // FF 00 41.
        bytes = {0xFE, 0xFF};
        for (char16_t u : NSString::utf16(text)) {
            bytes.push_back(static_cast<uint8_t>(u >> 8));
            bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        }
    } else if (encoding == kUTF8 || encoding == kASCII) {
        // ASCII refuses text with other characters instead of replacing them. UTF-8 bytes are
        // written as they are, without a mark.
        if (encoding == kASCII && !std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
            return fileFail(error, NSFileWriteUnknownError, path);
        bytes.assign(text.begin(), text.end());
    } else {
        return fileFail(error, NSFileWriteUnknownError, path);
    }
    return writeBytes(bytes, path, atomically, error);
}

}  // namespace NSString_File
