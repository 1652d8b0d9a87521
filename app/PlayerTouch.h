// PlayerTouch: what the demo's scripted players (LoginPlayer, PayPlayer,
// CentrePlayer) share: one touch driver for the whole run, and the ways they
// find what to touch on a page or in a view tree.
//
// The driver's touches go straight through (no waits of their own: the
// road's poll is the players' clock).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/TouchDriver.h"

class UIView;
class UIWebView;

namespace PlayerTouch {

TouchDriver& driver();

// As a player does: drags the page or list around the view until it shows
// whole and clear of bars and the keyboard, then taps it.
TouchDriver::Result tapInSight(const std::shared_ptr<UIView>& view);
// The same for the frontmost shown view showing the text.
TouchDriver::Result tapTitleInSight(const std::string& text);

// Script text that answers the centre of a page's element by id, as "x,y" in
// page points ("" when the page has no such element).
std::string centreScript(const std::string& id);

// The shown view under root whose accessibility identifier is the one given.
std::shared_ptr<UIView> findIdentified(const std::shared_ptr<UIView>& root, const std::string& identifier);

// The address a web page shows ("" while it has none).
std::string urlOf(const std::shared_ptr<UIWebView>& web);

}  // namespace PlayerTouch
