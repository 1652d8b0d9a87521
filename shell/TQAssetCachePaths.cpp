/*
 * Decides from the URL text alone whether an asset may be cached, and turns it into a file path,
 * giving nullopt as soon as one part is unfit. entryPath builds on entryRelativePath, which asks
 * isSkipped first, then takes the URL apart with split, checks the authority with hostFolder and
 * decodes the path name by name. plainFileName and downloadURLText stand apart from that chain and
 * serve downloads. No state is kept between calls.
 */
#include "shell/TQAssetCachePaths.h"

#include <cctype>
#include <vector>

#include "platform/foundation/NSString.h"

namespace TQAssetCachePaths {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Changes ASCII letters only, so the bytes of UTF-8 text stay as they are and the result does not
// depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// One broken escape refuses the whole text. In "a%20b" the digits 2 and 0 give 2 * 16 + 0 = 32, a
// space, and i then steps over both digits.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

struct SplitURL {
    std::string scheme, authority, path;
    bool hasQuery = false;
};

std::optional<SplitURL> split(std::string_view text) {
    size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    SplitURL url;
    url.scheme = lower(text.substr(0, schemeEnd));
    std::string_view rest = text.substr(schemeEnd + 3);
    size_t authorityEnd = rest.find_first_of("/?#");
    url.authority = std::string(rest.substr(0, authorityEnd));
    if (authorityEnd == std::string_view::npos) return url;
    rest = rest.substr(authorityEnd);
    size_t pathEnd = rest.find_first_of("?#");
    // Whichever of "?" and "#" comes first decides: in "/a.png#x?y" the "?" belongs to the
    // fragment and starts no query.
    url.hasQuery = pathEnd != std::string_view::npos && rest[pathEnd] == '?';
    url.path = std::string(rest.substr(0, pathEnd));
    return url;
}

// "host[:port]" lower-cased; nullopt for anything that could name another folder.
std::optional<std::string> hostFolder(std::string_view authority) {
    if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no user info in a folder name
    std::string host = lower(authority);
    if (host.empty() || host == "." || host == ".." || host[0] == '.') return std::nullopt;
    for (char c : host) {
        // "%" is not in this set, so an encoded slash cannot pass in a host; ":" and the brackets
        // admit ports and IPv6 addresses.
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
                  c == ']' || c == '_';
        if (!ok) return std::nullopt;
    }
    return host;
}

}  // namespace

// The skip domain, "?" and ".htm" count wherever they stand in the text, even in a folder name.
// The other endings count only where the text before the fragment ends, so "/main.js#x" is skipped
// too.
bool isSkipped(std::string_view urlText, std::string_view skipDomain) {
    std::string text = lower(urlText);
    if (!skipDomain.empty() && text.find(lower(skipDomain)) != std::string::npos) return true;
    if (text.find('?') != std::string::npos) return true;
    if (text.find(".htm") != std::string::npos) return true;
    std::string_view withoutFragment = std::string_view(text).substr(0, text.find('#'));
    for (const char* suffix : {".txt", ".json", ".js", ".mjs", ".css", ".wasm"})
        if (endsWith(withoutFragment, suffix)) return true;
    return false;
}

std::optional<std::string> entryRelativePath(std::string_view urlText, std::string_view skipDomain) {
    if (isSkipped(urlText, skipDomain)) return std::nullopt;
    auto url = split(urlText);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->hasQuery) return std::nullopt;
    auto host = hostFolder(url->authority);
    if (!host) return std::nullopt;
    // Split before decoding: an encoded "/" is part of a name, which a server
    // may tell apart from two names, so such a path is never cached.
    std::vector<std::string> segments;
    for (const auto& raw : NSString::componentsSeparatedByString(url->path, "/")) {
        auto segment = percentDecoded(raw);
        // The length 3 is needed because the third character is NUL, where a plain C string would
        // end.
        if (!segment || segment->find_first_of(std::string("/\\\0", 3)) != std::string::npos) return std::nullopt;
        if (segment->empty() || *segment == ".") continue;
        // ".." is refused rather than resolved, even where it would stay inside the host's folder.
        // The size is counted in bytes after decoding.
        if (*segment == ".." || segment->size() > 255) return std::nullopt;
        segments.push_back(*segment);
    }
    if (segments.empty() || segments.back().find('.') == std::string::npos) return std::nullopt;
    std::string relative = *host;
    for (const auto& segment : segments) relative += "/" + segment;
    return relative;
}

std::optional<std::string> entryPath(std::string_view cacheFolder, std::string_view urlText,
                                     std::string_view skipDomain) {
    auto relative = entryRelativePath(urlText, skipDomain);
    if (!relative || cacheFolder.empty()) return std::nullopt;
    std::string folder(cacheFolder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/" + *relative;
}

std::string plainFileName(std::string_view suggested, std::string_view fallback) {
    size_t cut = suggested.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? suggested : suggested.substr(cut + 1));
    // NULs go before the test for dots, since removing one can produce "..": ".", NUL, "." must
    // end as the fallback.
    std::erase(name, '\0');
    if (name.empty() || name == "." || name == "..") return std::string(fallback);
    return name;
}

// Applying this to its own output changes nothing: "100%" becomes "100%25", whose escape is valid
// and is copied as it stands.
std::string downloadURLText(std::string_view urlText) {
    static const char* hex = "0123456789ABCDEF";
    static const std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    std::string out;
    for (size_t i = 0; i < urlText.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(urlText[i]);
        if (c == '%' && i + 2 < urlText.size() && hexDigit(urlText[i + 1]) >= 0 && hexDigit(urlText[i + 2]) >= 0) {
            out += urlText.substr(i, 3);
            i += 2;
        } else if (c < 0x80 && (std::isalnum(c) || allowed.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            // Works byte by byte, so a character of three UTF-8 bytes becomes three escapes. The
            // high half of the byte gives the first digit, the low half the second: 0xE5 is "%E5".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace TQAssetCachePaths
