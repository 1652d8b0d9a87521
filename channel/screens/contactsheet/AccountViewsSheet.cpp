// The helper button (docked, dragged) with the user-centre window, the
// sub-account choice and the account forms.
#include "channel/core/ShareVale.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ZQSuBangView.h"
#include "channel/screens/ZQSuForgetView.h"
#include "channel/screens/ZQSuJieView.h"
#include "channel/screens/ZQSuRzView.h"
#include "channel/screens/ZQSubView.h"
#include "channel/screens/contactsheet/ScreensContactSheet.h"
#include "channel/views/UIView+Extension.h"

namespace {

// One shared button goes through all the pictures, so each drag starts where the one before left
// it, and the order of the drags matters. It is reset first to begin at its starting dock, and
// again at the end.
void addHelper(ScreensContactSheet& s) {
    s.freshScreen();
    DUVHelperBtn::resetSharedForTesting();
    auto button = DUVHelperBtn::shared();
    s.addScreen("DUVHelperBtn docked right (start)");
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const CGFloat w = CGRectGetWidth(screen), h = CGRectGetHeight(screen);
    // Where the player's finger finds it: the part of it on the screen.
    auto at = [&] {
        // A docked button may lie partly past the edge. With a frame 60 wide that starts 30 short
        // of the right edge, the middle of the frame is on the edge itself, while the middle of
        // the shown part is 15 points inside.
        const CGRect shown = CGRectIntersection(button->frame(), screen);
        return CGPointMake(CGRectGetMidX(shown), CGRectGetMidY(shown));
    };
    // Held on the way, then let go at the last point.
    auto dragTo = [&](CGPoint to, const std::string& heldCaption) {
        const CGPoint from = at();
        // A press that is not taken skips the drag and its held picture; the caller still adds its
        // next one.
        if (!s.driver().pressAt(from)) return;
        s.driver().moveTo(CGPointMake(from.x + 1, from.y + 1));
        s.driver().moveTo(CGPointMake((from.x + to.x) / 2, (from.y + to.y) / 2));
        s.driver().moveTo(to);
        // Drawn before the release, as letting go is what sends the button to an edge.
        if (!heldCaption.empty()) s.addScreen(heldCaption);
        s.driver().releaseInside();
        s.wait(1);
    };
    dragTo(CGPointMake(w / 2, h / 2), "DUVHelperBtn held by the finger (drag)");
    s.addScreen("DUVHelperBtn let go far from the edges");
    dragTo(CGPointMake(w / 2 - 80, 20), "");
    s.addScreen("DUVHelperBtn docked at the top");
    dragTo(CGPointMake(w / 2 + 80, h - 20), "");
    s.addScreen("DUVHelperBtn docked at the bottom");
    dragTo(CGPointMake(30, h / 2), "");
    s.addScreen("DUVHelperBtn docked left (safe area: in full)");
    DUVHelperBtn::resetSharedForTesting();
}

void addSubView(ScreensContactSheet& s) {
    s.freshScreen();
    s.server->addAccount("u100", "123456");
    // The sixth value marks the last used row, here the second; the seventh, for a frozen one, is
    // off in both.
    s.server->setSubAccounts("u100", {{11, "战士", "u100_1", "s1", "1700000001", false, false},
                                      {12, "法师", "u100_2", "s2", "1700000002", true, false}});
    ShareVale::sharedInstance()->setUserName(Value("u100"));
    auto view = std::static_pointer_cast<ZQSubView>(UIView_Extension::ViewFromXib(NSClassFromString("ZQSubView")));
    if (!view) return;
    view->setCenter(CGPointMake(422, 195));
    s.gameWindow->addSubview(view);
    view->loadData();
    // The count must match the two rows set above, or the wait has nothing to end it.
    s.waitFor([&] { return view->dataSource().size() == 2; }, "the rows");
    s.addView("ZQSubView: two sub-accounts, the last used marked", *view);
}

// Form picks both the xib and the type of the result. The cast is unchecked, so the xib's top view
// must really be a Form.
template <class Form>
void addForm(ScreensContactSheet& s, const std::string& caption) {
    s.freshScreen();
    auto form = std::static_pointer_cast<Form>(UIView_Extension::ViewFromXib(Form::staticClass()));
    if (!form) return;
    auto cover = makeView<UIView>(s.gameWindow->bounds());
    cover->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.2));
    s.gameWindow->addSubview(cover);
    // The middle of an 844 by 390 screen, counted in the cover's own coordinates.
    form->setCenter(CGPointMake(422, 195));
    cover->addSubview(form);
    s.addScreen(caption);
}

}  // namespace

void addAccountViews(ScreensContactSheet& s) {
    addHelper(s);
    addSubView(s);
    addForm<ZQSuBangView>(s, "ZQSuBangView on its cover");
    addForm<ZQSuJieView>(s, "ZQSuJieView on its cover");
    addForm<ZQSuForgetView>(s, "ZQSuForgetView on its cover");
    addForm<ZQSuRzView>(s, "ZQSuRzView on its cover");
}
