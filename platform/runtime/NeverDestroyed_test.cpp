// NeverDestroyed holds its value past the process's exit: no exit handler is
// registered for it, so a thread still running at exit never meets it destroyed.
#include "platform/runtime/NeverDestroyed.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

static_assert(std::is_trivially_destructible_v<NeverDestroyed<std::string>>,
              "the holder must leave nothing for the exit to run");

struct ExitsIfDestroyed {
    std::string text = std::string(100, 'x');
    ~ExitsIfDestroyed() { _exit(3); }
};

ExitsIfDestroyed& held() {
    static NeverDestroyed<ExitsIfDestroyed> value;
    return *value;
}

TEST(NeverDestroyedDeathTest, TheValueOutlivesTheExit) {
    EXPECT_EXIT(
        {
            held().text += "y";
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(NeverDestroyed, BuildsInPlaceWithTheArgumentsGiven) {
    static NeverDestroyed<std::string> text(3, 'a');
    EXPECT_EQ(*text, "aaa");
    text->append("b");
    EXPECT_EQ(text.get(), "aaab");
    static const NeverDestroyed<std::string> constant("c");
    EXPECT_EQ(constant->size(), 1u);
}

}  // namespace
