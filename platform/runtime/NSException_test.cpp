#include "platform/runtime/NSException.h"

#include <gtest/gtest.h>

namespace {

// A subclass with a field of its own, as a component's exception adds one.
class CodedException : public NSException {
public:
    CodedException(std::string reason, int code) : NSException("CodedException", Value(reason)), code(code) {}
    [[noreturn]] void raise() const override { throw *this; }
    int code;
};

TEST(NSException, KeepsNameReasonAndUserInfo) {
    NSException e =
        NSException::exceptionWithNameReasonUserInfo(NSInvalidArgumentException, Value("bad"), D({{"k", 1}}));
    EXPECT_EQ(e.name(), NSInvalidArgumentException);
    EXPECT_EQ(e.reason(), Value("bad"));
    EXPECT_EQ(e.userInfo(), D({{"k", 1}}));
    EXPECT_EQ(e.description(), "bad");
    EXPECT_STREQ(e.what(), "NSInvalidArgumentException: bad");
}

TEST(NSException, ReasonAndUserInfoOfTheWrongKindReadAsAbsent) {
    NSException e("X", Value(42), Value("not a dictionary"));
    EXPECT_TRUE(e.reason().isNil());
    EXPECT_TRUE(e.userInfo().isNil());
    EXPECT_EQ(e.description(), "");
    EXPECT_STREQ(e.what(), "X: ");
}

TEST(NSException, RaiseThrowsTheMostDerivedType) {
    // Raised through a base reference, the subclass still arrives with its field.
    const NSException& base = CodedException("gone", 1001);
    try {
        base.raise();
        FAIL() << "raise returned";
    } catch (const CodedException& e) {
        EXPECT_EQ(e.code, 1001);
        EXPECT_EQ(e.name(), "CodedException");
    }
    // And it is caught as the platform's exception as well.
    EXPECT_THROW(CodedException("x", 1).raise(), NSException);
}

TEST(NSException, StaticRaiseCarriesTheFormattedReason) {
    try {
        NSException::raise(NSGenericException, "Property type not matched.");
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSGenericException);
        EXPECT_EQ(e.description(), "Property type not matched.");
        return;
    }
    FAIL() << "nothing was raised";
}

}  // namespace
