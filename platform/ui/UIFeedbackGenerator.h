// Haptic feedback generators. No motor exists here: prepare and every
// feedback request are recorded, in order, in one process-wide list that
// tests read (recordedHaptics) and clear.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

enum UINotificationFeedbackType : int64_t {
    UINotificationFeedbackTypeSuccess = 0,
    UINotificationFeedbackTypeWarning = 1,
    UINotificationFeedbackTypeError = 2,
};

class UIFeedbackGenerator : public NSObject {
    RT_CLASS_DECLARED(UIFeedbackGenerator, NSObject)

public:
    struct Record {
        const UIFeedbackGenerator* generator;
        std::string what;  // "prepare" or "notification"
        int64_t type;      // the feedback type of a notification, else -1
    };
    void prepare();
    static std::vector<Record> recordedHaptics();
    static void clearRecordedHaptics();

protected:
    void record(std::string what, int64_t type) const;
};

class UINotificationFeedbackGenerator : public UIFeedbackGenerator {
    RT_CLASS_DECLARED(UINotificationFeedbackGenerator, UIFeedbackGenerator)

public:
    void notificationOccurred(UINotificationFeedbackType type);
};
