/*
 * Appends haptic requests to one process-wide list in place of playing them. Generators hold no
 * record of their own, which is why record can be const.
 */
#include "platform/ui/UIFeedbackGenerator.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {
std::vector<UIFeedbackGenerator::Record>& records() {
    // Created on first use and never destroyed, so late callers during exit still find it.
    static NeverDestroyed<std::vector<UIFeedbackGenerator::Record>> list;
    return *list;
}
}  // namespace

void UIFeedbackGenerator::record(std::string what, int64_t type) const {
    records().push_back({this, std::move(what), type});
}

void UIFeedbackGenerator::prepare() { record("prepare", -1); }

// Returns a copy, which later requests or clearing do not alter.
std::vector<UIFeedbackGenerator::Record> UIFeedbackGenerator::recordedHaptics() { return records(); }

void UIFeedbackGenerator::clearRecordedHaptics() { records().clear(); }

void UINotificationFeedbackGenerator::notificationOccurred(UINotificationFeedbackType type) {
    record("notification", type);
}

RT_REGISTER(UIFeedbackGenerator, RT_OP("prepare", &UIFeedbackGenerator::prepare));
RT_CLASS_DEFINED(UIFeedbackGenerator)
RT_REGISTER(UINotificationFeedbackGenerator,
            RT_OP("notificationOccurred:", &UINotificationFeedbackGenerator::notificationOccurred));
RT_CLASS_DEFINED(UINotificationFeedbackGenerator)
