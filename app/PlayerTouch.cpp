/*
 * Finds views and page elements and touches views for the scripted players, through one driver
 * they share.
 */
#include "app/PlayerTouch.h"

#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIView.h"
#include "platform/webkit/UIWebView.h"

namespace PlayerTouch {

TouchDriver& driver() {
    // Made on the first call and left on the heap for good, so no destructor runs at exit.
    static TouchDriver* d = [] {
        auto* made = new TouchDriver();
        made->setStepDuration(0);
        return made;
    }();
    return *d;
}

// The tap is tried only when the drag succeeded; otherwise the drag's failure is returned.
TouchDriver::Result tapInSight(const std::shared_ptr<UIView>& view) {
    if (auto r = driver().dragIntoSight(view); !r) return r;
    return driver().tap(view);
}

TouchDriver::Result tapTitleInSight(const std::string& text) {
    auto view = driver().findTitle(text);
    if (!view) return TouchDriver::Result::failure("no shown view shows \"" + text + "\"");
    return tapInSight(view);
}

// id goes into the quoted script text as it is, so it must hold no quote or backslash.
std::string centreScript(const std::string& id) {
    return "(function(){var e=document.getElementById('" + id +
           "');if(!e)return '';var r=e.getBoundingClientRect();"
           "return (r.left+r.width/2)+','+(r.top+r.height/2);})()";
}

std::shared_ptr<UIView> findIdentified(const std::shared_ptr<UIView>& root, const std::string& identifier) {
    // A hidden view keeps its whole subtree out of the search.
    if (!root || root->isHidden()) return nullptr;
    if (root->accessibilityIdentifier().isString() && root->accessibilityIdentifier().str() == identifier) return root;
    for (const auto& sub : root->subviews())
        if (auto found = findIdentified(sub, identifier)) return found;
    return nullptr;
}

// Empty for a null view or one without a request.
std::string urlOf(const std::shared_ptr<UIWebView>& web) {
    auto request = web ? web->request() : nullptr;
    return request ? request->URL().description() : "";
}

}  // namespace PlayerTouch
