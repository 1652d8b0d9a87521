// AMPayH5WapViewToolbar: the bar at the bottom of the H5 cashier with a
// close button on the left and a refresh button on the right, over a
// background picture, all from the SDK's resource bundle folder. A missing
// picture leaves that part without one; the buttons still work. The
// background spans the bar; the buttons stay inside its safe area.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"

class AMPayH5WapViewToolbar : public UIView {
    RT_CLASS_DECLARED(AMPayH5WapViewToolbar, UIView)
public:
    using Block = std::function<void()>;

    void initWithFrameBundleName(CGRect frame, const std::string& bundleName);
    void setShutDownRefresh(Block shutDown, Block refresh);
    void shutDown();
    void refresh();
    // The image "<bundle>/<name>" of the main bundle.
    static std::shared_ptr<UIImage> imageNamedInBundle(const std::string& name, const std::string& bundle);

    void layoutSubviews() override;

    std::shared_ptr<UIImageView> bgImageView() const { return background_; }
    std::shared_ptr<UIButton> shutDownButton() const { return shutDownButton_; }
    std::shared_ptr<UIButton> refreshButton() const { return refreshButton_; }

private:
    std::shared_ptr<UIButton> makeButton(CGRect frame, const std::string& image, const std::string& pressed,
                                         const std::string& bundle, const std::string& action);
    // The buttons keep to the safe area: in landscape a notched phone's side
    // strips run down to the bar's ends.
    CGRect shutDownFrame() const { return CGRectMake(20 + safeAreaInsets().left, 11, 22, 22); }
    CGRect refreshFrame() const { return CGRectMake(bounds().size.width - 42 - safeAreaInsets().right, 11, 22, 22); }

    Block shutDown_, refresh_;
    std::shared_ptr<UIImageView> background_;
    std::shared_ptr<UIButton> shutDownButton_, refreshButton_;
};
