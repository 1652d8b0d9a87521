/*
 * Checks that the date NSDate reports follows the virtual clock, at its start and after an
 * advance.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSDate.h"

TEST(ClockAndDates, DatesFollowVirtualTime) {
    VirtualClockScope clock(1700000000.0);
    EXPECT_DOUBLE_EQ(NSDate::now(), 1700000000.0);
    clock.advance(90);
    EXPECT_DOUBLE_EQ(NSDate::now(), 1700000090.0);
}
