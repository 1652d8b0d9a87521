// The geometry boxes made here archive and read back exactly: the keyed
// archiver knows them by these type codes.
#include <gtest/gtest.h>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/CATransform3D.h"
#include "platform/graphics/CGGeometry.h"

namespace {

TEST(GeometryArchiving, EveryBoxRoundTrips) {
    using namespace NSValue_UIGeometry;
    CATransform3D t3 = CATransform3DIdentity;
    // A changed m34 sets this transform apart from the identity, so a reader that fell back to the
    // identity would not match it.
    t3.m34 = -1.0 / 500;
    // 0.1 + 0.2 and 1.0 / 3 have no exact binary form, so digits lost on the way through the
    // archive can show up in the comparison.
    const Value boxes[] = {
        valueWithCGPoint({0.1 + 0.2, -3}),
        valueWithCGSize({375, 667.5}),
        valueWithCGRect(CGRectMake(0, 20, 375, 647)),
        valueWithCGAffineTransform({0.5, 1.0 / 3, -1, 2, 7, 8}),
        valueWithUIEdgeInsets({1, 2, 3, 4}),
        NSValue_Range::valueWithRange(NSMakeRange(NSNotFound, 0)),
        NSValue_CATransform3D::valueWithCATransform3D(t3),
    };
    for (const Value& box : boxes) {
        Value error;
        Value data = NSKeyedArchiver::archivedDataWithRootObject(box, &error);
        // Ends the test at the first box that gives no data, while a mismatch after reading back
        // lets the remaining boxes run.
        ASSERT_TRUE(data.isData()) << box.objCType() << ": " << error.description();
        Value back = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("NSValue", data, &error);
        EXPECT_TRUE(back.isEqual(box)) << box.objCType() << ": " << error.description();
    }
}

}  // namespace
