// DUVMessage: the channel screens' toast: a short white text in a black
// rounded box, centred across the view with its top at two thirds of the
// free height, that fades out (2 s after a 0.3 s delay, touches pass to the
// views below meanwhile) and then removes itself. Toasts shown together
// overlap; each goes on its own. Texts wider than the view less 40 points
// wrap. A toast placed while its view still has its first frame stays
// centred when the view is laid out afterwards.
//
// Class operations only; main thread.
#pragma once

#include <memory>

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Value.h"

class UIView;

class DUVMessage {
public:
    // Shows `message` in `view`; an absent message (or view) shows nothing.
    static void showMessageWithSuperView(const Value& message, const std::shared_ptr<UIView>& view);
    // The same in the top window (DUVWindowManager::topWindow); nothing without one.
    static void showMessage(const Value& message);
    // The width (not rounded) of the text on one line of the given height in
    // the system font of that size (13 when 0 or less); absent or empty: "无".
    static CGFloat getWidthWithTextHeightFont(const Value& text, CGFloat height, CGFloat fontSize);
};
