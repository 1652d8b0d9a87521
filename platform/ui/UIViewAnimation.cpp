// The block animations of UIView, on the animation system. A block runs
// with an animation context pushed (UIView::pushAnimationContext); each
// change of an animatable property of a view's layer asks the context for an
// action, and the context's action records the change (the model value is
// already set, the previous one comes with it). When the block ends the
// context turns the recorded changes into animations on the layers, from
// the previous values (or from what is shown, with
// UIViewAnimationOptionBeginFromCurrentState) to the model values, and
// counts them to run the completion once all have stopped.
//
// Nested blocks inherit the enclosing block's duration and curve unless they
// ask to override them; begin/commit blocks work the same way and take their
// settings at commit.
#include <algorithm>
#include <cmath>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/CAAnimationEngine.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewAnimationContext.h"

namespace {

// Starting duration of a begin/commit block; an enclosing block's duration or setAnimationDuration
// takes its place.
constexpr double kBeginCommitDuration = 0.2;

// Marks the animations of blocks that keep touches from their views.
const char kBlocksTouches = 0;

// Ease-in-ease-out leaves the switch to share the final return, so a value outside the four cases
// gets that curve too.
const char* curveName(UIViewAnimationCurve curve) {
    switch (curve) {
        case UIViewAnimationCurveEaseIn: return kCAMediaTimingFunctionEaseIn;
        case UIViewAnimationCurveEaseOut: return kCAMediaTimingFunctionEaseOut;
        case UIViewAnimationCurveLinear: return kCAMediaTimingFunctionLinear;
        case UIViewAnimationCurveEaseInOut: break;
    }
    return kCAMediaTimingFunctionEaseInEaseOut;
}

// The curve sits in bits 16 and 17 of the options, so 0x30000 gives (0x30000 >> 16) & 3 = 3. The
// cast relies on the enum using the same numbers as those two bits.
UIViewAnimationCurve curveOf(UIViewAnimationOptions options) {
    return static_cast<UIViewAnimationCurve>((options >> 16) & 3);
}

// Runs the completion once every animation counted has stopped.
struct CompletionCounter {
    // Animations still running, plus one that commit holds for itself until it has added them.
    int pending = 0;
    bool allFinished = true;
    std::function<void(bool)> completion;

    // Called once per animation and once by commit itself. With two animations pending starts at
    // 3: commit's own call leaves 2, then stops with true and false leave 1 and 0, and the
    // completion gets false, since one unfinished animation is enough to clear allFinished.
    void stopped(bool finished) {
        allFinished = allFinished && finished;
        if (--pending > 0 || !completion) return;
        auto run = std::move(completion);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly; the
        // test above then keeps the completion from running twice.
        completion = nullptr;
        const bool all = allFinished;
        // Posted rather than called here, so the completion runs outside the stop handler or
        // commit that brought the count to zero.
        NSRunLoop::mainRunLoop()->performBlock([run = std::move(run), all] { run(all); });
    }
};

class BlockContext;

// The action a block context hands out: it records the change.
class UIViewAnimationRecorder : public NSObject, public CAAction {
    RT_CLASS(UIViewAnimationRecorder, NSObject)

public:
    // Weak because the context owns its recorder through recorder_; a strong pointer back would
    // keep both alive for good.
    std::weak_ptr<BlockContext> context;
    void runActionForKeyObjectArguments(const std::string& key, CALayer& layer, const Value& arguments) override;
};

// Settings and recorded changes of one block. It has to be owned by a shared_ptr, since run and
// layOutChangedViews push shared_from_this() and the recorder gets weak_from_this(). The settings
// are read at commit, so they may still change after the first changes are recorded.
class BlockContext : public UIViewAnimationContext, public std::enable_shared_from_this<BlockContext> {
public:
    double duration = 0;
    double delay = 0;
    UIViewAnimationCurve curve = UIViewAnimationCurveEaseInOut;
    // 0 means not set: the animation then keeps its own default.
    float repeatCount = 0;
    bool autoreverses = false;
    bool fromCurrentState = false;
    bool layoutSubviews = false;
    bool allowsInteraction = false;
    bool spring = false;
    double damping = 1, velocity = 0;

    // Holds the layer and view weakly, so a recorded change doesn't keep them alive; commit skips
    // a layer that has gone.
    struct Change {
        std::weak_ptr<CALayer> layer;
        std::weak_ptr<UIView> view;
        std::string key;
        Value previous;
        // What was on screen when the change was made, which differs from previous while an
        // earlier animation is still running. It equals previous when there is no current engine.
        Value shownBefore;
    };
    std::vector<Change> changes;

    // Takes the enclosing block's duration and curve unless told not to.
    void inherit(UIViewAnimationOptions options) {
        // Reads the top of the context stack, so it must run before this context is pushed, or the
        // block would inherit from itself. An inner block asking for 1 s inside a 0.3 s block runs
        // for 0.3 s unless it overrides; delay, repeat and the other settings are not taken over.
        auto outer = std::dynamic_pointer_cast<BlockContext>(UIView::currentAnimationContext());
        if (!outer) return;
        if (!(options & UIViewAnimationOptionOverrideInheritedDuration)) duration = outer->duration;
        if (!(options & UIViewAnimationOptionOverrideInheritedCurve)) curve = outer->curve;
    }

    Value actionForLayerOfViewForKey(UIView&, CALayer&, const std::string& key) override {
        // An empty value means this context has no action for the key, so the change is not
        // recorded.
        if (!CAKeyPathValues::isAnimatableKey(key)) return Value();
        // One recorder serves all layers of the block, because the layer and key come with each
        // call.
        if (!recorder_) {
            recorder_ = make<UIViewAnimationRecorder>();
            recorder_->context = weak_from_this();
        }
        return Value(recorder_);
    }

    // Keeps one entry per layer and key. If a block sets opacity from 1 to 0.5 and then to 0, the
    // first call stores 1 and the second is dropped; the end value is read at commit, so a single
    // animation runs from 1 to 0.
    void record(CALayer& layer, const std::string& key, const Value& previous) {
        auto self = std::static_pointer_cast<CALayer>(layer.shared_from_this());
        for (auto& c : changes)
            if (c.key == key && c.layer.lock() == self) return;  // the first change knows what was shown
        Change change{self, {}, key, previous, previous};
        // Stays empty for a layer whose delegate is not a view; such a layer still animates but
        // triggers no layout.
        if (auto view = std::dynamic_pointer_cast<UIView>(layer.delegate())) change.view = view;
        if (auto engine = CAAnimationEngine::current()) change.shownBefore = engine->shownValue(layer, key, previous);
        changes.push_back(std::move(change));
    }

    // Runs `animations` with this context pushed.
    void run(const std::function<void()>& animations) {
        UIView::pushAnimationContext(shared_from_this());
        if (animations) animations();
        UIView::popAnimationContext();
    }

    // Lays out what the block changed (option 1) with the context pushed, so
    // that the layout's changes animate too.
    void layOutChangedViews() {
        if (!layoutSubviews) return;
        // The views are collected first, with strong references, because layoutIfNeeded can record
        // further changes and so grow the vector being walked. Each view is laid out once, however
        // many of its keys changed.
        std::vector<std::shared_ptr<UIView>> views;
        for (auto& c : changes)
            if (auto v = c.view.lock(); v && std::find(views.begin(), views.end(), v) == views.end())
                views.push_back(v);
        UIView::pushAnimationContext(shared_from_this());
        for (auto& v : views) v->layoutIfNeeded();
        UIView::popAnimationContext();
    }

    // Turns the changes into animations; the completion runs when all stop.
    void commit(std::function<void(bool)> completion) {
        // Has to come before the loop below, so that changes recorded during layout become
        // animations as well.
        layOutChangedViews();
        auto counter = std::make_shared<CompletionCounter>();
        counter->completion = std::move(completion);
        std::vector<std::pair<std::shared_ptr<CALayer>, std::shared_ptr<CABasicAnimation>>> made;
        // One time for the whole block, so that delayed animations start together.
        const double now = CACurrentMediaTime();
        for (auto& c : changes) {
            auto layer = c.layer.lock();
            // With no duration there is nothing to animate: the model value is already set and
            // simply shows.
            if (!layer || duration <= 0) continue;
            made.emplace_back(layer, animationFor(c, *layer, now));
        }
        changes.clear();
        // The extra one is released at the end of commit. It keeps the count above zero while
        // animations are still being added, even if one stops at once, and lets a block without
        // animations reach its completion.
        counter->pending = static_cast<int>(made.size()) + 1;
        for (auto& [layer, animation] : made) {
            animation->addStopHandler([counter](bool finished) { counter->stopped(finished); });
            // Keyed by the key path, so a later block animating the same property replaces this
            // animation instead of running beside it.
            layer->addAnimationForKey(animation, animation->keyPath());
        }
        if (made.empty() && delay > 0 && counter->completion) {
            // Nothing animates: the completion still waits out the delay.
            NSRunLoop::mainRunLoop()->performAfterDelay(delay, [counter] { counter->stopped(true); },
                                                        {NSRunLoopCommonModes});
            // The delayed call uses up commit's own count, so the call below must be skipped.
            return;
        }
        counter->stopped(true);
    }

private:
    std::shared_ptr<CABasicAnimation> animationFor(const Change& c, CALayer& layer, double now) const {
        std::shared_ptr<CABasicAnimation> animation;
        if (spring) {
            // A spring shapes its own motion from duration, damping and velocity, so the block's
            // curve is not applied.
            auto s = make<CASpringAnimation>();
            s->configureForDurationDampingRatio(duration, damping, velocity);
            animation = s;
        } else {
            animation = make<CABasicAnimation>();
            animation->setDuration(duration);
            animation->setTimingFunction(CAMediaTimingFunction::functionWithName(curveName(curve)));
        }
        animation->setKeyPath(c.key);
        animation->setFromValue(fromCurrentState ? c.shownBefore : c.previous);
        // Read at commit, so it is the last value the block set, whatever came in between.
        animation->setToValue(CAKeyPathValues::valueForKeyPath(layer, c.key));
        if (delay > 0) {
            animation->setBeginTime(now + delay);
            animation->setFillMode(kCAFillModeBackwards);  // the old value shows while it waits
        }
        if (repeatCount != 0) animation->setRepeatCount(repeatCount);
        animation->setAutoreverses(autoreverses);
        // The address of kBlocksTouches is the key, not its value;
        // isAnimatingWithoutUserInteraction looks for this mark.
        if (!allowsInteraction) animation->setAssociatedValue(&kBlocksTouches, Value::boolean(true));
        return animation;
    }

    std::shared_ptr<UIViewAnimationRecorder> recorder_;
};

void UIViewAnimationRecorder::runActionForKeyObjectArguments(const std::string& key, CALayer& layer,
                                                             const Value& arguments) {
    // A change that arrives after the context has gone is ignored.
    if (auto c = context.lock()) c->record(layer, key, arguments["previousValue"]);
}

std::shared_ptr<BlockContext> makeContext(double duration, double delay, UIViewAnimationOptions options) {
    auto context = std::make_shared<BlockContext>();
    // Negative times count as 0, and a duration of 0 makes commit create no animations.
    context->duration = std::max(0.0, duration);
    context->delay = std::max(0.0, delay);
    context->curve = curveOf(options);
    // Comes after the block's own duration and curve are set, since it overwrites them with the
    // enclosing block's.
    context->inherit(options);
    if (options & UIViewAnimationOptionRepeat) context->repeatCount = HUGE_VALF;
    context->autoreverses = options & UIViewAnimationOptionAutoreverse;
    context->fromCurrentState = options & UIViewAnimationOptionBeginFromCurrentState;
    context->layoutSubviews = options & UIViewAnimationOptionLayoutSubviews;
    context->allowsInteraction = options & UIViewAnimationOptionAllowUserInteraction;
    return context;
}

void runBlockAnimation(const std::shared_ptr<BlockContext>& context, const std::function<void()>& animations,
                       std::function<void(bool)> completion) {
    // The block runs synchronously, and its context is off the stack again before commit starts.
    context->run(animations);
    context->commit(std::move(completion));
}

// The open begin/commit blocks, innermost last.
std::vector<std::shared_ptr<BlockContext>>& openBlocks() {
    static NeverDestroyed<std::vector<std::shared_ptr<BlockContext>>> blocks;
    return *blocks;
}

// Null when no block is open, which turns the setters below into no-ops. The pointer is good only
// while the block stays in the list.
BlockContext* innermostOpenBlock() { return openBlocks().empty() ? nullptr : openBlocks().back().get(); }

}  // namespace

RT_REGISTER(UIViewAnimationRecorder);

// Empty options don't override inheritance, so inside another block the duration given here yields
// to the enclosing one.
void UIView::animateWithDurationAnimations(double duration, std::function<void()> animations) {
    runBlockAnimation(makeContext(duration, 0, UIViewAnimationOptions{}), animations, nullptr);
}

void UIView::animateWithDurationAnimationsCompletion(double duration, std::function<void()> animations,
                                                     std::function<void(bool)> completion) {
    runBlockAnimation(makeContext(duration, 0, UIViewAnimationOptions{}), animations, std::move(completion));
}

void UIView::animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                 UIViewAnimationOptions options,
                                                                 std::function<void()> animations,
                                                                 std::function<void(bool)> completion) {
    runBlockAnimation(makeContext(duration, delay, options), animations, std::move(completion));
}

void UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
    double duration, double delay, CGFloat damping, CGFloat velocity, UIViewAnimationOptions options,
    std::function<void()> animations, std::function<void(bool)> completion) {
    // The duration can still be inherited from an enclosing block; damping and velocity are the
    // caller's own.
    auto context = makeContext(duration, delay, options);
    context->spring = true;
    context->damping = damping;
    context->velocity = velocity;
    runBlockAnimation(context, animations, std::move(completion));
}

void UIView::transitionWithViewDurationOptionsAnimationsCompletion(const std::shared_ptr<UIView>& view, double duration,
                                                                   UIViewAnimationOptions options,
                                                                   std::function<void()> animations,
                                                                   std::function<void(bool)> completion) {
    // Bits 20 to 22 hold the kind of transition: 0x500000 gives 5. Zero means none, and the block
    // is then animated as an ordinary one.
    const uint64_t transition = (options >> 20) & 7;
    if (!view || transition == 0 || duration <= 0 || !areAnimationsEnabled()) {
        return animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, options, std::move(animations),
                                                                   std::move(completion));
    }
    // Every transition is drawn as a cross-dissolve: the view's look when it
    // starts fades into its look after the block.
    auto fade = make<CATransition>();
    fade->setType(kCATransitionFade);
    fade->setDuration(duration);
    fade->setTimingFunction(CAMediaTimingFunction::functionWithName(curveName(curveOf(options))));
    if (completion) {
        fade->addStopHandler([completion = std::move(completion)](bool finished) {
            NSRunLoop::mainRunLoop()->performBlock([completion, finished] { completion(finished); });
        });
    }
    // Added before the block runs, because the fade starts from the view's old look.
    view->layer()->addAnimationForKey(fade, "transition");
    // With animated content the block's changes animate beneath the fade. They get no completion
    // here, since the fade's stop handler already carries it; otherwise the changes apply at once
    // and only the fade is seen.
    if (options & UIViewAnimationOptionAllowAnimatedContent)
        runBlockAnimation(makeContext(duration, 0, options), animations, nullptr);
    else if (animations) performWithoutAnimation(animations);
}

void UIView::transitionFromViewToViewDurationOptionsCompletion(const std::shared_ptr<UIView>& fromView,
                                                               const std::shared_ptr<UIView>& toView, double duration,
                                                               UIViewAnimationOptions options,
                                                               std::function<void(bool)> completion) {
    auto superview = fromView ? fromView->superview() : nullptr;
    const bool showHide = options & UIViewAnimationOptionShowHideTransitionViews;
    if (!superview || !toView || fromView == toView) {
        // Nothing can be swapped, but the completion still runs, with true, because no animation
        // is made.
        return animateWithDurationAnimationsCompletion(0, nullptr, std::move(completion));
    }
    auto swap = [fromView, toView, superview, showHide] {
        if (showHide) {
            toView->setHidden(false);
            fromView->setHidden(true);
        } else {
            // The new view is placed relative to fromView, so fromView must still be in the
            // superview here and is removed afterwards. A toView already in that superview keeps
            // its position.
            if (toView->superview() != superview) superview->insertSubviewAboveSubview(toView, fromView);
            fromView->removeFromSuperview();
        }
    };
    // The superview is what fades, since both views change inside it. With a duration of 0 or no
    // transition kind the swap still runs, as an ordinary block.
    transitionWithViewDurationOptionsAnimationsCompletion(superview, duration, options, swap, std::move(completion));
}

bool UIView::isAnimatingWithoutUserInteraction() const {
    // Only a view's own layer carries its block animations; finished ones
    // are gone from it, kept ones are never made by blocks.
    if (!layer_ || !layer_->hasAnimations()) return false;
    // One marked animation is enough, including one still waiting out its delay. The fade of a
    // transition is not given the mark.
    for (const std::string& key : layer_->animationKeys())
        if (auto a = layer_->animationForKey(key); a && a->associatedValue(&kBlocksTouches).boolValue()) return true;
    return false;
}

void UIView::beginAnimationsContext(const std::string&, const Value&) {
    auto context = makeContext(kBeginCommitDuration, 0, UIViewAnimationOptions{});
    if (auto outer = std::dynamic_pointer_cast<BlockContext>(currentAnimationContext())) {
        context->duration = outer->duration;
        context->curve = outer->curve;
    }
    // Entered in two places: the open blocks, where the setters find it, and the context stack,
    // where layers ask for actions. Changes are recorded until commitAnimations takes it off both.
    openBlocks().push_back(context);
    pushAnimationContext(context);
}

void UIView::commitAnimations() {
    auto& blocks = openBlocks();
    // A commit without a matching begin does nothing.
    if (blocks.empty()) return;
    auto context = blocks.back();
    blocks.pop_back();
    // Pops only if this block is on top, so that another block's context is not removed in its
    // place.
    if (currentAnimationContext() == context) popAnimationContext();
    context->commit(nullptr);
}

void UIView::setAnimationDuration(double duration) {
    // Applies to the whole block, including changes made before the call, and replaces an
    // inherited duration.
    if (auto c = innermostOpenBlock()) c->duration = std::max(0.0, duration);
}

void UIView::setAnimationDelay(double delay) {
    if (auto c = innermostOpenBlock()) c->delay = std::max(0.0, delay);
}

void UIView::setAnimationCurve(UIViewAnimationCurve curve) {
    if (auto c = innermostOpenBlock()) c->curve = curve;
}

void UIView::setAnimationRepeatCount(float repeatCount) {
    if (auto c = innermostOpenBlock()) c->repeatCount = repeatCount;
}

void UIView::setAnimationRepeatAutoreverses(bool autoreverses) {
    if (auto c = innermostOpenBlock()) c->autoreverses = autoreverses;
}

void UIView::setAnimationBeginsFromCurrentState(bool fromCurrentState) {
    // May be set after the changes, because record stores both possible start values and commit
    // picks one.
    if (auto c = innermostOpenBlock()) c->fromCurrentState = fromCurrentState;
}
