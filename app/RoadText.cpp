/*
 * Copies the text in one pass, leaving out what lies between a URL's first "?" or "#" and its end,
 * so those marks stay elsewhere.
 */
#include "app/RoadText.h"

#include <cctype>

namespace {

bool endsURL(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == ')' || c == ']' || c == '>' ||
           c == ',';
}

}  // namespace

std::string RoadText::withoutQueries(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t mark = text.find("://", at);
        if (mark == std::string::npos) break;
        size_t end = mark + 3;
        while (end < text.size() && !endsURL(text[end])) ++end;
        // This may find a mark beyond the URL, or npos; neither is below end, so the URL stays
        // whole.
        const size_t cut = text.find_first_of("?#", mark + 3);
        out.append(text, at, (cut < end ? cut : end) - at);
        at = end;
    }
    out.append(text, at, std::string::npos);
    return out;
}
