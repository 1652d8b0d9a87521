// MQPTrackManager: follows the running payment transaction. It opens a
// tracking record when a payment starts (and installs the crash handlers),
// collects the error entries the SDK's components report, writes the record
// to a log file when the payment ends with errors (or at once on a crash),
// and uploads log files to the log endpoint through the payment interface's
// gateway processor, found by name. A file is deleted once the server
// confirms it (or when it cannot be read or sent, or when 21 uploads are in
// flight); a failed upload keeps it for the next pass at the next payment's
// start.
//
// Threads: starts and most reports come on the main thread; the end of a
// transaction and upload passes run on the default global queue; upload
// completions arrive on the main queue. The manager's recursive lock guards
// the open record and the list of uploads in flight; nothing here is called
// from a signal handler (a crash leaves a note that the next pass turns into
// a record, see MQPCrashHandler).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class MQPErrorTrack;
class MQPTrackModel;

class MQPTrackManager : public NSObject {
    RT_CLASS_DECLARED(MQPTrackManager, NSObject)
public:
    static constexpr size_t kMaxUploadsInFlight = 21;

    static std::shared_ptr<MQPTrackManager> shared();

    void transactionWillStart(const Value& order);
    void transactionDidFinish();
    void onTrackBizErrorError(const Value& code, const Value& detail);
    void onTrackNetErrorError(const Value& code, const Value& detail);
    void onTrackWarnError(const Value& code, const Value& detail);
    void onTrackCraErrorError(const Value& code, const Value& detail);
    void onErrorTrack(const std::shared_ptr<MQPErrorTrack>& entry);
    // Writes the open record and closes it; the file name or nil.
    Value storeToLocal();
    void uploadLogAll();
    void uploadLogFile(const Value& name);
    bool uploadTrack(const Value& name);
    void removeUploadedFilesSucc(const Value& name, bool success);
    void removeLogFile(const Value& name);

    std::shared_ptr<MQPTrackModel> currentLog();
    std::vector<std::string> uploadTasks();

private:
    std::recursive_mutex mutex_;
    std::shared_ptr<MQPTrackModel> currentLog_;
    std::vector<std::string> uploadTasks_;
};
