// DUVImageTitleBtn: a button from an interface file that stacks its image
// above its title with 5 points between them, by setting the title and image
// edge insets once it has been loaded (awakeFromNib). Made in code it is a
// plain button.
//
// Main thread only.
#pragma once

#include "platform/ui/UIButton.h"

class DUVImageTitleBtn : public UIButton {
    RT_CLASS_DECLARED(DUVImageTitleBtn, UIButton)

public:
    static constexpr CGFloat kSpacing = 5.0;

    void awakeFromNib() override;
};
