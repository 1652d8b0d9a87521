// Path texts and the app's standard folders.
//
// The path helpers work on plain UTF-8 texts with the platform's rules: "/"
// separates components, repeated slashes collapse, a trailing slash is dropped
// (except for the root "/"), an extension is what follows the last "." of the
// last component unless that "." starts the component. They never touch the
// file system and are safe from any thread.
//
// The folder functions answer paths inside the current app's home in the
// device folder (DeviceFolder.h): "~" is that home, not the Linux user's.
// They create the home's standard folders on first use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace NSString {

// "a" + "b" -> "a/b"; "a/" + "/b" -> "a/b"; "" + "b" -> "b"; "/" + "b" -> "/b".
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
// "/tmp/x.tiff" -> "x.tiff"; "/tmp/" -> "tmp"; "/" -> "/"; "" -> "".
std::string lastPathComponent(std::string_view path);
// "/tmp/x.tiff" -> "tiff"; "/tmp/.hidden" -> ""; "/tmp/" -> "".
std::string pathExtension(std::string_view path);
// "/tmp/x.tiff" -> "/tmp"; "/tmp/" -> "/"; "/" -> "/"; "x.tiff" -> "".
std::string stringByDeletingLastPathComponent(std::string_view path);
// "/tmp/x.tiff" -> "/tmp/x"; "x.bundle/" -> "x"; ".tiff" -> ".tiff".
std::string stringByDeletingPathExtension(std::string_view path);
// "/tmp/x" + "tiff" -> "/tmp/x.tiff"; "/tmp/" + "tiff" -> "/tmp.tiff".
// An empty extension, the root or an empty path give the path unchanged.
std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);
// "/tmp/x" -> ["/", "tmp", "x"]; "tmp/x/" -> ["tmp", "x", "/"].
std::vector<std::string> pathComponents(std::string_view path);
bool isAbsolutePath(std::string_view path);
// "~" and "~/..." become the app home; "~user" forms stay as they are.
std::string stringByExpandingTildeInPath(std::string_view path);
// Tilde expanded, "." components dropped, ".." resolved lexically for
// absolute paths, trailing slash removed.
std::string stringByStandardizingPath(std::string_view path);

}  // namespace NSString

// The platform's directory and domain values.
enum NSSearchPathDirectory : unsigned {
    NSLibraryDirectory = 5,
    NSDocumentDirectory = 9,
    NSCachesDirectory = 13,
    NSApplicationSupportDirectory = 14,
};
enum NSSearchPathDomainMask : unsigned {
    NSUserDomainMask = 1,
    NSLocalDomainMask = 2,
    NSNetworkDomainMask = 4,
    NSSystemDomainMask = 8,
    NSAllDomainsMask = 0x0ffff,
};

// The folders of `directory` in the user domain of the app home (one entry),
// "~/Documents" etc. when expandTilde is false. Other domains have none here.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, unsigned domainMask,
                                                             bool expandTilde);
// The app home, without a trailing slash.
std::string NSHomeDirectory();
// The app home's tmp folder, with a trailing slash.
std::string NSTemporaryDirectory();
