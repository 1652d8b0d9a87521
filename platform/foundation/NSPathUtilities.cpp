/*
 * Takes paths apart and builds them purely as text, without looking at the file system, and
 * derives the app's standard folders from its home directory. Most helpers pass their input
 * through one slash clean-up first, so the later searches for "/" and "." need not handle doubled
 * or trailing slashes. Splitting into components works on the raw text instead, because it reports
 * a trailing slash. Standardizing chains tilde expansion, splitting and rejoining.
 */
#include "platform/foundation/NSPathUtilities.h"

#include "platform/foundation/DeviceFolder.h"

namespace {

// Collapses repeated slashes and drops a trailing slash (the root stays "/").
std::string normalized(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Position of the "." that starts the extension of the last component, or npos.
size_t extensionDot(const std::string& p) {
    size_t slash = p.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = p.rfind('.');
    // The dot must come after the first character of the last component and have text behind it.
    // So ".profile" and "name." have no extension, and in "/a.b/c" the dot at 2 lies before the
    // component start at 5 and is ignored.
    if (dot == std::string::npos || dot <= start || dot + 1 == p.size()) return std::string::npos;
    return dot;
}

}  // namespace

namespace NSString {

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    // Without this case the added slash would turn an empty path plus "tmp" into the absolute
    // "/tmp".
    if (path.empty()) return normalized(component);
    if (component.empty()) return normalized(path);
    std::string joined(path);
    joined += '/';
    joined += component;
    return normalized(joined);
}

std::string lastPathComponent(std::string_view path) {
    std::string p = normalized(path);
    // The root is its own last component; the search below would return an empty string for it.
    if (p.size() <= 1) return p;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string pathExtension(std::string_view path) {
    std::string p = normalized(path);
    size_t dot = extensionDot(p);
    return dot == std::string::npos ? std::string() : p.substr(dot + 1);
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
    std::string p = normalized(path);
    if (p == "/") return p;
    size_t slash = p.rfind('/');
    // "a" has no parent and gives "", "/a" gives "/", and "/a/b" gives "/a". The slash at 0 needs
    // its own case because cutting there would lose the root.
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// Removes one extension only: "/a/b.tar.gz" becomes "/a/b.tar".
std::string stringByDeletingPathExtension(std::string_view path) {
    std::string p = normalized(path);
    size_t dot = extensionDot(p);
    return dot == std::string::npos ? p : p.substr(0, dot);
}

std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
    std::string p = normalized(path);
    if (extension.empty() || p.empty() || p == "/") return p;
    return p + "." + std::string(extension);
}

// A leading and a trailing slash each become a "/" entry, while repeated slashes inside add
// nothing: "/a//b/" gives "/", "a", "b", "/".
std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path.front() == '/') parts.push_back("/");
    std::string current;
    for (char c : path) {
        if (c == '/') {
            // The clear that follows gives the moved-from string a known empty state before the
            // next component is collected.
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    // The size check keeps a lone "/" from being listed twice.
    if (path.size() > 1 && path.back() == '/') parts.push_back("/");
    return parts;
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && (path.front() == '/' || path.front() == '~'); }

std::string stringByExpandingTildeInPath(std::string_view path) {
    if (path.empty() || path.front() != '~') return normalized(path);
    if (path.size() > 1 && path[1] != '/') return normalized(path);  // "~user": no such users here
    // The remainder is empty or starts with "/"; joining collapses the doubled slash, and a bare
    // "~" gives the home directory itself.
    return stringByAppendingPathComponent(NSHomeDirectory(), path.substr(1));
}

// Resolves "." and ".." by text alone, so symbolic links are not followed: "/a/./b/../c" keeps
// "a", drops "b" again at "..", and ends as "/a/c".
std::string stringByStandardizingPath(std::string_view path) {
    std::string p = stringByExpandingTildeInPath(path);
    bool absolute = !p.empty() && p.front() == '/';
    std::vector<std::string> kept;
    for (auto& part : pathComponents(p)) {
        if (part == "/" || part == ".") continue;
        // In an absolute path ".." at the root is dropped, so "/../a" gives "/a". A relative path
        // keeps its ".." entries.
        if (part == ".." && absolute) {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    return out.empty() ? std::string(absolute ? "/" : "") : out;
}

}  // namespace NSString

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, unsigned domainMask,
                                                             bool expandTilde) {
    // The mask is a set of bits; other domains may be set too, but only the user domain yields a
    // path.
    if (!(domainMask & NSUserDomainMask)) return {};
    const char* relative = nullptr;
    switch (directory) {
        case NSLibraryDirectory: relative = "Library"; break;
        case NSDocumentDirectory: relative = "Documents"; break;
        case NSCachesDirectory: relative = "Library/Caches"; break;
        case NSApplicationSupportDirectory: relative = "Library/Application Support"; break;
    }
    // A directory value outside the cases above gives an empty list, so callers must check before
    // taking the first entry.
    if (!relative) return {};
    if (!expandTilde) return {std::string("~/") + relative};
    return {NSString::stringByAppendingPathComponent(NSHomeDirectory(), relative)};
}

std::string NSHomeDirectory() { return DeviceFolder::currentAppHome(); }

// Joining strips trailing slashes, so the final one is added afterwards; a file name can be
// appended directly.
std::string NSTemporaryDirectory() { return NSString::stringByAppendingPathComponent(NSHomeDirectory(), "tmp") + "/"; }
