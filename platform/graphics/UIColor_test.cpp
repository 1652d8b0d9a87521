// Colours in keyed archives: space and components read back exactly.
#include "platform/graphics/UIColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "platform/foundation/NSKeyedArchiver.h"

namespace {

// Sends each colour through the archiver and back by class name.
TEST(UIColorCoding, RoundTripsSpaceAndComponents) {
    // A third has no exact binary form, so a value shortened on the way would show up below. The
    // sum 0.1 + 0.2 serves the same end.
    const double third = 1.0 / 3;
    struct Case {
        const char* name;
        std::shared_ptr<UIColor> color;
        bool grey;
    } cases[] = {
        {"grey", UIColor::colorWithWhiteAlpha(third, 0.96), true},
        {"clear", UIColor::clearColor(), true},
        {"rgb", UIColor::colorWithRedGreenBlueAlpha(0.1 + 0.2, third, 1, 0.5), false},
    };
    for (const auto& c : cases) {
        Value error;
        Value data = NSKeyedArchiver::archivedDataWithRootObject(Value::object(c.color), &error);
        // Stops here on failure, since the steps after it need the data.
        ASSERT_TRUE(data.isData()) << c.name << ": " << error.description();
        auto back = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("UIColor", data, &error).as<UIColor>();
        ASSERT_TRUE(back) << c.name << ": " << error.description();
        // Compares without a tolerance: every component must be the identical double.
        EXPECT_EQ(back->CGColor()->components(), c.color->CGColor()->components()) << c.name;
        // With null outputs the call only reports whether the space is grey.
        EXPECT_EQ(back->getWhiteAlpha(nullptr, nullptr), c.grey) << c.name;
    }
}

TEST(UIColorCoding, PartialOrDamagedArchivesAreRefused) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> keys;
    } cases[] = {
        {"alpha only", {{"UIAlpha", 1}}},
        {"no alpha", {{"UIWhite", 0.5}}},
        {"green missing", {{"UIRed", 1}, {"UIBlue", 1}, {"UIAlpha", 1}}},
        {"white not a number", {{"UIWhite", nan}, {"UIAlpha", 1}}},
        {"alpha not a number", {{"UIRed", 1}, {"UIGreen", 1}, {"UIBlue", 1}, {"UIAlpha", nan}}},
    };
    for (const auto& c : cases) {
        NSKeyedArchiver archiver;
        // The pairs hold the key first, while the encoder takes the value first.
        for (const auto& [key, value] : c.keys) archiver.encodeDoubleForKey(value, key);
        archiver.finishEncoding();
        auto coder = NSKeyedUnarchiver::initForReadingFromDataError(archiver.encodedData(), {});
        ASSERT_TRUE(coder) << c.name;
        // Calls initWithCoder directly on a plain colour, so the refusal seen is the colour's own
        // and not the unarchiver's.
        UIColor color;
        EXPECT_FALSE(color.initWithCoder(*coder)) << c.name;
    }
}

}  // namespace
