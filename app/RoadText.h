// RoadText: what the demo's ROAD lines and transcript may show of a step's
// text. URLs in it lose their queries and fragments, which may carry
// tokens, signs and codes, as the SDKs' own log lines do.
#pragma once

#include <string>

class RoadText {
public:
    // `text` with every URL (a scheme, "://", then up to a space, a quote or
    // a closing bracket) cut at its "?" or "#".
    static std::string withoutQueries(const std::string& text);
};
