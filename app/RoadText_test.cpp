/*
 * Runs withoutQueries() over a table of inputs and expected texts.
 */
#include "app/RoadText.h"

#include <gtest/gtest.h>

namespace road_text_test {

// The cases include a fragment, several URLs in one text, a scheme other than http, a closing
// quote kept after the cut, marks outside a URL, a bare "?" and empty text.
TEST(RoadTextTest, URLsLoseTheirQueriesAndTheRestStays) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"game start reported to the shell API (https://127.0.0.1:4431/api/gameStart?token=T0K&sign=S1G)",
         "game start reported to the shell API (https://127.0.0.1:4431/api/gameStart)"},
        {"page http://h/game/index.html#uid=7 loaded, then https://h/x?a=1 and http://h/y",
         "page http://h/game/index.html loaded, then https://h/x and http://h/y"},
        {"opened wx://pay?prepay=9, \"https://h/p?q\"", "opened wx://pay, \"https://h/p\""},
        {"no address here? none # at all", "no address here? none # at all"},
        {"ends with https://h/path?", "ends with https://h/path"},
        {"", ""},
    };
    // EXPECT_EQ lets the remaining cases run after a failure.
    for (const auto& c : cases) EXPECT_EQ(RoadText::withoutQueries(c.text), c.shown) << c.text;
}

}  // namespace road_text_test
