/*
 * Takes one annotation view through an image, an offset, a selection and the removal of the image,
 * each step building on the state the last one left.
 */
#include "platform/ui/MKAnnotationView.h"

#include <gtest/gtest.h>

#include "platform/ui/UITestSupport.h"

namespace {

using MKAnnotationViewTest = UITest;

TEST_F(MKAnnotationViewTest, TheImageSizesTheViewAroundItsCentre) {
    auto pin = make<MKAnnotationView>();
    pin->initWithAnnotationReuseIdentifier(Value("shop"), Value("pin"));
    EXPECT_EQ(pin->reuseIdentifier().str(), "pin");
    pin->setCenter(CGPointMake(100, 100));
    auto image = UIImage::imageWithColorSize(UIColor::redColor(), CGSizeMake(20, 30), 1);
    pin->setImage(image);
    // A 20 by 30 image centred on (100, 100) has its origin at 100 - 10 and 100 - 15.
    EXPECT_EQ(pin->frame(), CGRectMake(90, 85, 20, 30));
    EXPECT_EQ(pin->layer()->contents(), image->CGImage());
    pin->setCenterOffset(CGPointMake(0, -15));
    EXPECT_EQ(pin->center(), CGPointMake(100, 85));
    pin->setSelectedAnimated(true, true);
    EXPECT_TRUE(pin->isSelected());
    EXPECT_TRUE(pin->isEnabled());
    pin->setImage(nullptr);
    EXPECT_EQ(pin->layer()->contents(), nullptr);
}

}  // namespace
