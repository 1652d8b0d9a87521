// The asset cache's path rules, apart from any view or URL protocol: which
// page requests may be cached, where a cached file lives, what name a
// download is stored under and how a download URL is written.
//
// A cached file lives at <cache folder>/<host[:port]>/<path>, the path taken
// from the URL, split at its "/" and each name percent-decoded, then
// normalised: it can never leave the cache folder ("..", backslashes, NUL, an
// empty or dotted host are refused after decoding), two hosts never share an
// entry, and nor do two URLs a server may tell apart by an encoded "/" (a
// name with one is never cached). Code and page files
// (.js, .mjs, .css, .json, .txt, .wasm, .htm[l], compared ignoring case),
// requests with a query and the skip domain are never cached.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace TQAssetCachePaths {

// True when the URL text must go to the network as it is.
bool isSkipped(std::string_view urlText, std::string_view skipDomain = "");
// "<host[:port]>/<normalised path>" of a cacheable http(s) URL; nullopt when
// the URL is skipped, has no file-like path (no "." in its last segment) or
// would leave the cache folder.
std::optional<std::string> entryRelativePath(std::string_view urlText, std::string_view skipDomain = "");
// The entry's full path inside `cacheFolder`; nullopt as above.
std::optional<std::string> entryPath(std::string_view cacheFolder, std::string_view urlText,
                                     std::string_view skipDomain = "");
// One plain file name from a server's suggested name: its last component
// (after "/" or "\"), without NUL; `fallback` when that is empty, "." or "..".
std::string plainFileName(std::string_view suggested, std::string_view fallback);
// The URL text with every character that may not stand in a URL escaped as
// %XX; valid escapes already present stay as they are, a stray "%" becomes %25.
std::string downloadURLText(std::string_view urlText);

}  // namespace TQAssetCachePaths
