/*
 * Moves an on-screen keyboard in its own window as the first responder changes, and posts
 * notifications around each move. The hook set by install calls show or hide; both update the
 * shared KeyboardState, post the "will" notifications at once and leave the "did" ones to a
 * delayed block. A generation number makes that block do nothing if the keyboard has moved again.
 * HandOver objects put off a hide while no responder is first, so the keyboard need not drop and
 * rise between two fields.
 */
#include "platform/ui/UIKeyboard.h"
#include "platform/runtime/NeverDestroyed.h"

#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIKeyInput.h"
#include "platform/ui/UIScreen.h"

namespace {

// Window, container and host are made together and dropped together after a hide. The system
// keyboard is kept for the next show, and keyboardView is the input view now in the host.
struct KeyboardState {
    std::weak_ptr<UIApplication> app;
    bool shown = false;
    CGRect frame{};
    // Number of the latest move; a delayed block carrying an older one does nothing.
    uint64_t generation = 0;
    std::shared_ptr<UIKeyboardWindow> window;
    std::shared_ptr<UIInputSetContainerView> container;
    std::shared_ptr<UIInputSetHostView> host;
    std::shared_ptr<UIKeyboard> systemKeyboard;
    std::shared_ptr<UIView> keyboardView;
};

// Hand-overs in progress, and whether a hide waits for their end.
int handOvers = 0;
bool hideDeferred = false;

KeyboardState& state() {
    static NeverDestroyed<KeyboardState> s;
    return *s;
}

// The state belongs to one application; a reset application starts afresh.
KeyboardState& currentState() {
    KeyboardState& s = state();
    auto app = UIApplication::sharedApplication();
    if (s.app.lock() != app) {
        // This sets the generation back to 0, so numbers can repeat; delayed blocks therefore
        // compare the application as well.
        s = KeyboardState{};
        s.app = app;
    }
    return s;
}

// An input view of its own is enough; the responder need not take typed text.
bool wantsKeyboard(UIResponder* responder) {
    return responder && (dynamic_cast<UIKeyInput*>(responder) || responder->inputView());
}

Value userInfo(CGRect begin, CGRect end) {
    return Value::dictionary({
        {UIKeyboardFrameBeginUserInfoKey, NSValue_UIGeometry::valueWithCGRect(begin)},
        {UIKeyboardFrameEndUserInfoKey, NSValue_UIGeometry::valueWithCGRect(end)},
        {UIKeyboardAnimationDurationUserInfoKey, Value(UIKeyboardManager::kAnimationDuration)},
        {UIKeyboardAnimationCurveUserInfoKey, Value(UIKeyboardManager::kAnimationCurve)},
        {UIKeyboardIsLocalUserInfoKey, Value(true)},
    });
}

void post(const std::string& name, const Value& info) {
    NSNotificationCenter::defaultCenter()->postNotificationName(name, Value(), info);
}

// Runs `work` after the keyboard's animation unless the keyboard moved again.
void afterAnimation(std::function<void()> work) {
    KeyboardState& s = state();
    const uint64_t generation = ++s.generation;
    std::weak_ptr<UIApplication> app = s.app;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(UIKeyboardManager::kAnimationDuration * NSEC_PER_SEC)),
                   dispatch_get_main_queue(), [generation, app, work = std::move(work)] {
                       KeyboardState& now = state();
                       // The expired check is needed besides the comparison, since two
                       // applications that are both gone would compare equal as null.
                       if (now.generation != generation || now.app.lock() != app.lock() || app.expired()) return;
                       work();
                   });
}

void ensureWindow(KeyboardState& s) {
    if (s.window) return;
    const CGRect screen = UIScreen::mainScreen()->bounds();
    s.window = makeView<UIKeyboardWindow>(screen);
    s.container = makeView<UIInputSetContainerView>(CGRect{CGPointZero, screen.size});
    s.container->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    // Made without a frame, as show sets one each time.
    s.host = makeView<UIInputSetHostView>();
    s.window->addSubview(s.container);
    s.container->addSubview(s.host);
}

void clearHost(KeyboardState& s) {
    if (!s.host) return;
    // A copy, because removing a view changes the host's own list during the loop.
    auto subviews = s.host->subviews();
    for (auto& v : subviews) v->removeFromSuperview();
    s.keyboardView.reset();
}

void show(UIResponder& responder) {
    KeyboardState& s = currentState();
    // The window must exist and have the screen's frame before the heights are worked out, as
    // systemKeyboardHeight adds its bottom safe area.
    ensureWindow(s);
    const CGRect screen = UIScreen::mainScreen()->bounds();
    s.window->setFrame(screen);
    auto input = responder.inputView();
    auto accessory = responder.inputAccessoryView();
    if (!input) {
        if (!s.systemKeyboard) s.systemKeyboard = makeView<UIKeyboard>();
        input = s.systemKeyboard;
    }
    // An input view given by the responder keeps its own height if it has one; otherwise it gets
    // the system keyboard's.
    const CGFloat inputHeight = input != s.systemKeyboard && input->frame().size.height > 0
                                    ? input->frame().size.height
                                    : UIKeyboardManager::systemKeyboardHeight();
    const CGFloat accessoryHeight = accessory ? std::max<CGFloat>(0, accessory->frame().size.height) : 0;
    const CGFloat height = inputHeight + accessoryHeight;
    const CGFloat width = screen.size.width;
    // On a 390 by 844 screen with a bottom inset of 34, the system keyboard is 216 + 34 = 250
    // high. With an accessory of 44 the height is 294, so the frame starts at y = 550.
    const CGRect end = CGRectMake(0, screen.size.height - height, width, height);
    // A keyboard already up moves from where it stands; otherwise it rises from just below the
    // screen.
    const CGRect begin = s.shown ? s.frame : CGRectMake(0, screen.size.height, width, height);

    clearHost(s);
    s.host->setFrame(end);
    if (accessory) {
        accessory->setFrame(CGRectMake(0, 0, width, accessoryHeight));
        s.host->addSubview(accessory);
    }
    input->setFrame(CGRectMake(0, accessoryHeight, width, inputHeight));
    s.host->addSubview(input);
    if (input == s.systemKeyboard) input->setNeedsDisplay();  // its keys follow the safe area
    s.keyboardView = input;
    s.window->setHidden(false);
    // Set before posting, so that observers asking isShown or frame get the new values.
    s.shown = true;
    s.frame = end;

    const Value info = userInfo(begin, end);
    post(UIKeyboardWillShowNotification, info);
    post(UIKeyboardWillChangeFrameNotification, info);
    afterAnimation([info] {
        post(UIKeyboardDidShowNotification, info);
        post(UIKeyboardDidChangeFrameNotification, info);
    });
}

void hide() {
    KeyboardState& s = currentState();
    // Most responder changes without a keyboard end here, with no notifications.
    if (!s.shown) return;
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const CGRect begin = s.frame;
    const CGRect end = CGRectMake(0, screen.size.height, begin.size.width, begin.size.height);
    s.shown = false;
    s.frame = CGRectZero;
    const Value info = userInfo(begin, end);
    post(UIKeyboardWillHideNotification, info);
    post(UIKeyboardWillChangeFrameNotification, info);
    // The views stay until the animation's time is over. A show before then raises the generation,
    // so this clearing is skipped and the same window is used again.
    afterAnimation([info] {
        // The window leaves the application's windows altogether (they are
        // held weakly), as the platform's keyboard window does.
        KeyboardState& now = state();
        // The input views can outlive the host, so they are taken out before it is dropped.
        clearHost(now);
        if (now.window) now.window->setHidden(true);
        now.window.reset();
        now.container.reset();
        now.host.reset();
        post(UIKeyboardDidHideNotification, info);
        post(UIKeyboardDidChangeFrameNotification, info);
    });
}

}  // namespace

// --- views ------------------------------------------------------------------------------------

void UIKeyboard::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.82, 0.83, 0.85, 1));
}

void UIKeyboard::drawRect(CGRect) {
    // Three rows of keys, enough to be seen as a keyboard in pictures. The
    // keys keep to the safe area (in landscape the notch's strips and the
    // home indicator's band show the panel only), as the platform's do.
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGRect b = UIEdgeInsetsInsetRect(bounds(), safeAreaInsets());
    const int perRow[] = {10, 9, 7};
    // At most a quarter of the usable height: 216 gives 54, 162 gives 40.5.
    const CGFloat rowHeight = std::min<CGFloat>(54, b.size.height / 4);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    for (int row = 0; row < 3; ++row) {
        // Each key is a tenth of the width, so the row of nine is inset by half a key on either
        // side and the row of seven by one and a half.
        const CGFloat keyWidth = b.size.width / 10;
        const CGFloat inset = b.origin.x + (b.size.width - keyWidth * perRow[row]) / 2;
        for (int k = 0; k < perRow[row]; ++k)
            CGContextFillRect(c, CGRectMake(inset + k * keyWidth + 3, b.origin.y + 8 + row * rowHeight, keyWidth - 6,
                                            rowHeight - 12));
    }
}

// The container covers the whole screen, so a touch that hits only the container itself must count
// as no hit; otherwise it would swallow touches beside the keyboard.
std::shared_ptr<UIView> UIInputSetContainerView::hitTestWithEvent(CGPoint point, UIEvent* event) {
    auto hit = UIView::hitTestWithEvent(point, event);
    return hit.get() == this ? nullptr : hit;
}

void UIKeyboardWindow::initWithFrame(CGRect frame) {
    UIWindow::initWithFrame(frame);
    setWindowLevel(kLevel);
    // The window is as large as the screen, so it has to be see-through where there is no
    // keyboard.
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
}

// As with the container, only views inside the window take touches; the rest can go to the windows
// below.
std::shared_ptr<UIView> UIKeyboardWindow::hitTestWithEvent(CGPoint point, UIEvent* event) {
    auto hit = UIWindow::hitTestWithEvent(point, event);
    return hit.get() == this ? nullptr : hit;
}

// --- the manager ------------------------------------------------------------------------------

void UIKeyboardManager::install() {
    // A second hook would run show or hide twice for each change.
    static bool installed = false;
    if (installed) return;
    installed = true;
    UIResponder::firstResponderChangeHook().install(
        [](UIResponder* previous, UIResponder* current, const auto& original) {
            original(previous, current);
            if (wantsKeyboard(current)) {
                // The keyboard has a new taker, so a hide put off earlier no longer applies.
                hideDeferred = false;
                show(*current);
            } else if (!current && handOvers > 0) {
                hideDeferred = true;
            } else {
                // A first responder that wants no keyboard hides it at once, even during a
                // hand-over.
                hide();
            }
        });
}

UIKeyboardManager::HandOver::HandOver() { ++handOvers; }

UIKeyboardManager::HandOver::~HandOver() {
    // Hand-overs nest and only the last to end decides: with two open, the first to end leaves a
    // count of 1 and returns.
    if (--handOvers > 0 || !hideDeferred) return;
    hideDeferred = false;
    // Nobody took the keyboard over.
    if (!wantsKeyboard(UIResponder::currentFirstResponder().get())) hide();
}

bool UIKeyboardManager::isShown() { return currentState().shown; }

CGRect UIKeyboardManager::frame() { return currentState().frame; }

// Still gives the window during the hide animation, when isShown is already false, because the
// window is hidden only afterwards.
std::shared_ptr<UIKeyboardWindow> UIKeyboardManager::window() {
    KeyboardState& s = currentState();
    return s.window && !s.window->isHidden() ? s.window : nullptr;
}

std::shared_ptr<UIView> UIKeyboardManager::keyboardView() { return currentState().keyboardView; }

CGFloat UIKeyboardManager::systemKeyboardHeight() {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const bool portrait = screen.size.height >= screen.size.width;
    KeyboardState& s = currentState();
    // Before a window exists the inset counts as 0, so the height asked for then can be smaller
    // than the one show uses.
    const CGFloat bottom = s.window ? s.window->windowSafeAreaInsets().bottom : 0;
    return (portrait ? 216 : 162) + bottom;
}

RT_REGISTER(UIKeyboard);
RT_CLASS_DEFINED(UIKeyboard)
RT_REGISTER(UIInputSetContainerView);
RT_CLASS_DEFINED(UIInputSetContainerView)
RT_REGISTER(UIInputSetHostView);
RT_CLASS_DEFINED(UIInputSetHostView)
RT_REGISTER(UIKeyboardWindow);
RT_CLASS_DEFINED(UIKeyboardWindow)
