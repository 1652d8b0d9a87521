// MQPTrackUtil: the tracking records' file store and the safe-string rule.
//
// Log files live in "<Caches>/MQP_DIR", one keyed archive of a record each,
// named "mqpsdklog_<logTime>.log" so that names sort by creation. A file is
// written to a temporary name and renamed (mode 0600): a failed write leaves
// nothing and gives no name. At most kMaxLogFiles are kept; writing one more
// deletes the oldest. A file that does not unarchive is deleted when read.
//
// Class operations only; any thread. The tracking manager serialises uploads.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Value.h"

class MQPTrackModel;

class MQPTrackUtil {
public:
    static constexpr size_t kMaxLogFiles = 64;
    static constexpr const char* kLogPrefix = "mqpsdklog_";

    // The log folder, created when missing; "" when there is none.
    static std::string trackCachePath();
    static std::string pathWithFileName(const std::string& name);
    // The file's name, or nil when nothing was written.
    static Value writeTrackIntoFile(const Value& record);
    // The unarchived object (the caller checks its class); nil otherwise.
    static Value readTrackFromFile(const Value& name);
    // "-" for nil, empty or anything but a text or number (a number is its decimal
    // text); "," "[" "]" "(" ")" to their full-width forms; "^" "#" removed.
    static std::string safeString(const Value& text);
};
