// AlertTool: the prompt plug-in's alert helper: an alert in the alert style
// with one default-style button per title, each tap calling the action with
// the button's index (0 for the first), presented through the aggregator's
// presenter (AlertPresenter) on the given controller (nil: the root view
// controller of the application's first window). Systems before 8.0 show
// nothing.
//
// Class operations only; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class AlertTool : public NSObject {
    RT_CLASS_DECLARED(AlertTool, NSObject)

public:
    // `action` must not be empty. An empty title list gives an alert without buttons.
    static void showAlertArrayWithTitleMessageActionButtonTitleArray(const Value& controller, const Value& title,
                                                                     const Value& message,
                                                                     std::function<void(int64_t)> action,
                                                                     const std::vector<std::string>& buttonTitles);
    // The text for a result code ("code", "message"): the table's text, else the message.
    static Value showAlertStringWihtCode(const Value& dictionary);
};
