// ASSLogger: the security SDK's error log: one file a day
// ("ASSErrorLog<yyyyMMdd>.log" in Library/errorlog, device time zone) of
// lines "<time>,<message>,<tid>,<kdid>,<device>;" (time "yyyyMMdHHmmss",
// one "d"), at most 51200 bytes (a line that does not fit starts the file
// anew). An upload sends the newest finished day's file to the gateway
// (gzip, web-safe Base64) when the gateway's host is reached over Wi-Fi,
// deletes the older ones first, and the sent one once the gateway accepts
// it; today's file is never sent.
//
// One shared instance; lines and uploads run one at a time on its serial
// queue, so addLogWithMessage returns at once and an upload (up to 30 s)
// holds later lines back. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/NSOperation.h"
#include "platform/runtime/Object.h"

class ASSLogger : public NSObject {
    RT_CLASS_DECLARED(ASSLogger, NSObject)
public:
    static constexpr size_t kFileLimit = 51200;
    static constexpr const char* kFolder = "/errorlog";

    static std::shared_ptr<ASSLogger> sharedInstance();
    // A new process (tests): the next sharedInstance() is made afresh.
    static void discardSharedInstance();

    // The identity of later lines: the task parameters' tid and kdid.
    void initializeWithArgs(const Value& parameters);
    static std::string limitedLengthString(const std::string& text);
    void addLogWithMessage(const std::string& message);
    void internal_addLog(const std::string& message);
    static std::string getCurrentFileName(double date);
    void addLogWithMessageWithFileName(const std::string& message, const std::string& fileName);
    Value generateMessage(const std::string& message) const;
    void uploadLog();
    void uploadLogCertified();
    static Value generateJsonMessage(const std::string& text);

    std::string loggerInfo() const;
    std::shared_ptr<NSOperationQueue> queue() const { return queue_; }

    ASSLogger();

private:
    mutable std::mutex mutex_;
    std::string loggerInfo_;
    std::shared_ptr<NSOperationQueue> queue_;
};
