// ZQProgressDP: a loading view with a ring of nine grey dots that shrink one
// after another round the ring, and an optional title under the ring whose
// trailing dots cycle "...", "..", "." every 0.2 s. dismiss removes the ring
// for good (show afterwards shows no dots) and stops the title timer, which
// holds the view until then.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/ui/CAReplicatorLayer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

class ZQProgressDP : public UIView {
    RT_CLASS_DECLARED(ZQProgressDP, UIView)
    RT_PROPERTY_COPY(title, setTitle, rt::objectTypeCode("NSString"))

public:
    static constexpr int64_t kDotCount = 9;
    static constexpr double kTitleTick = 0.2;

    ~ZQProgressDP() override;
    void initWithFrame(CGRect frame) override;
    bool initWithCoder(NSCoder& coder) override;

    void show();
    void showWithTitle(const Value& title);
    void dismiss();
    // One title tick.
    void changeLable();

    std::shared_ptr<UILabel> label() const { return label_.lock(); }
    std::shared_ptr<CALayer> dotLayer() const { return dotLayer_.lock(); }
    std::shared_ptr<CAReplicatorLayer> replayer() const { return replayer_.lock(); }
    std::shared_ptr<NSTimer> timer() const { return timer_.lock(); }

private:
    void setup();
    void initLoadView();
    void showLoadView();
    void dimssLoadView();

    std::shared_ptr<UIImageView> imageView_;  // unused
    std::weak_ptr<UILabel> label_;
    std::weak_ptr<NSTimer> timer_;
    std::weak_ptr<CALayer> dotLayer_;
    std::weak_ptr<CAReplicatorLayer> replayer_;
};
