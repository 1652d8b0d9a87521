/*
 * Keeps at most one open error record and carries it from memory to a file and on to the server. A
 * start opens the record, reports append to it, and the end of the payment or a crash report
 * writes it out and closes it. Upload passes and single uploads both go through uploadLogFile,
 * which enters the name in uploadTasks_ until the reply comes back to removeUploadedFilesSucc.
 * mutex_ guards the record pointer and that list, and must stay recursive because methods holding
 * it call others that lock it again.
 */
#include "payment/MQPTrackManager.h"

#include <algorithm>

#include "payment/AMPayProcessor.h"
#include "payment/MQPCrashHandler.h"
#include "payment/MQPTrackModel.h"
#include "payment/MQPTrackUtil.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/runtime/Class.h"

namespace {

// The gate between records and stray files: names that fail it are never uploaded, and
// uploadLogAll deletes them from the folder.
bool isLogName(const Value& name) {
    return name.isString() && !name.str().empty() && name.str().starts_with(MQPTrackUtil::kLogPrefix);
}

Value orEmpty(const Value& v) { return v ? v : Value(""); }

// The payment interface's gateway processor, found by name as the tracking
// code sits below the interface.
std::shared_ptr<AMPayProcessor> paymentProcessor() {
    // A nil result at any step makes uploadTrack return false, and uploadLogFile then deletes the
    // file.
    Class cls = NSClassFromString("AmbrepaySDK");
    if (!cls || !cls->respondsToSelector("defaultService")) return nullptr;
    Value service = cls->performClassSelector("defaultService");
    auto object = service.obj();
    if (!object || !object->respondsToSelector("processor")) return nullptr;
    return object->performSelector("processor").as<AMPayProcessor>();
}

}  // namespace

std::shared_ptr<MQPTrackManager> MQPTrackManager::shared() {
    return rt::sharedInstance<MQPTrackManager>(staticClass());
}

std::shared_ptr<MQPTrackModel> MQPTrackManager::currentLog() {
    std::lock_guard lock(mutex_);
    return currentLog_;
}

std::vector<std::string> MQPTrackManager::uploadTasks() {
    std::lock_guard lock(mutex_);
    return uploadTasks_;
}

// A start while a record is open returns early, so it neither installs handlers nor begins an
// upload pass.
void MQPTrackManager::transactionWillStart(const Value& order) {
    {
        std::lock_guard lock(mutex_);
        if (currentLog_) return;
        currentLog_ = MQPTrackModel::initWithOrderInfo(order);
    }
    // Runs before the pass is queued: beginTrack first turns a note left by an earlier crash into
    // a log file, which the pass can then find.
    MQPCrashHandler::beginTrack(order.isString() ? std::string(order.str()) : std::string());
    auto self = shared();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self] { self->uploadLogAll(); });
}

void MQPTrackManager::transactionDidFinish() {
    auto self = shared();
    // Taken now, not inside the block, as the block may run after the next payment has opened its
    // record.
    std::shared_ptr<MQPTrackModel> record = currentLog();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self, record] {
        Value name;
        {
            std::lock_guard lock(self->mutex_);
            // Only the record of the transaction that ended: a payment started
            // since keeps its own.
            if (!record || self->currentLog_ != record) return;
            // Without errors the name stays nil, so nothing is written or uploaded.
            if (record->shouldUpload()) name = self->storeToLocal();
            self->currentLog_.reset();
        }
        MQPCrashHandler::stopTrack();
        if (name) self->uploadLogFile(name);
    });
}

void MQPTrackManager::onTrackBizErrorError(const Value& code, const Value& detail) {
    onErrorTrack(MQPErrorTrack::initWithErrorCodeDescription(1, code, orEmpty(detail)));
}

void MQPTrackManager::onTrackNetErrorError(const Value& code, const Value& detail) {
    onErrorTrack(MQPErrorTrack::initWithErrorCodeDescription(2, code, orEmpty(detail)));
}

void MQPTrackManager::onTrackWarnError(const Value& code, const Value& detail) {
    onErrorTrack(MQPErrorTrack::initWithErrorCodeDescription(4, code, orEmpty(detail)));
}

// Writes at once, since the process may be about to end, and leaves the upload to a later pass.
// Writing closes the record, so a second crash report finds none open and is dropped.
void MQPTrackManager::onTrackCraErrorError(const Value& code, const Value& detail) {
    auto entry = MQPErrorTrack::initWithErrorCodeDescription(3, code, detail);
    std::lock_guard lock(mutex_);
    if (!currentLog_) return;
    currentLog_->addErrorTrack(entry);
    storeToLocal();
}

void MQPTrackManager::onErrorTrack(const std::shared_ptr<MQPErrorTrack>& entry) {
    // Works on a shared copy of the pointer: the record stays alive if the payment ends meanwhile,
    // and mutex_ is not held while the entry is added.
    if (auto record = currentLog()) record->addErrorTrack(entry);
}

Value MQPTrackManager::storeToLocal() {
    std::lock_guard lock(mutex_);
    if (!currentLog_) return {};
    Value name = MQPTrackUtil::writeTrackIntoFile(Value(std::static_pointer_cast<NSObject>(currentLog_)));
    // Closes the record even when the write gave no name.
    currentLog_.reset();
    return name;
}

void MQPTrackManager::uploadLogAll() {
    if (!MQPCrashHandler::isTracking()) MQPCrashHandler::recordPendingCrash();
    std::string folder = MQPTrackUtil::trackCachePath();
    if (folder.empty()) return;
    std::vector<std::string> names;
    const Value listing = NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(folder);
    for (const Value& n : listing.items()) names.push_back(n.str());
    std::sort(names.begin(), names.end());
    // Names carry the log time after a common prefix, so reverse name order puts the newest first.
    // The in-flight limit then falls on the oldest files.
    std::reverse(names.begin(), names.end());
    for (const std::string& name : names) {
        std::lock_guard lock(mutex_);
        if (isLogName(Value(name))) uploadLogFile(Value(name));
        else removeLogFile(Value(name));
    }
}

void MQPTrackManager::uploadLogFile(const Value& name) {
    std::lock_guard lock(mutex_);
    if (!isLogName(name)) return;
    const std::string text = name.str();
    // Already being sent: a second request must neither send the file twice nor delete it.
    if (std::find(uploadTasks_.begin(), uploadTasks_.end(), text) != uploadTasks_.end()) return;
    if (uploadTasks_.size() >= kMaxUploadsInFlight || !uploadTrack(name)) {
        removeLogFile(name);
        return;
    }
    // The lock is held from the send to here, so a reply arriving on another thread waits and
    // finds the name in the list.
    uploadTasks_.push_back(text);
}

bool MQPTrackManager::uploadTrack(const Value& name) {
    if (!isLogName(name)) return false;
    auto record = MQPTrackUtil::readTrackFromFile(name).as<MQPTrackModel>();
    if (!record) return false;
    Value line = record->getTrackLogData();
    if (line.bytes().empty()) return false;
    Value proto = NSJSONSerialization::dataWithJSONObjectOptionsError(
        D({{"data", D({{"api_name", "/sdk/log"}, {"api_version", "1.0.0"}, {"params", D({{"log_v", "1.0"}})}})}}));
    if (proto.bytes().empty()) return false;
    auto processor = paymentProcessor();
    if (!processor) return false;
    auto self = shared();
    return processor->processLogCallback(
        D({{"proto_data", proto}, {"param_data", line}}),
        [self, name](const Value& reply) { self->removeUploadedFilesSucc(name, reply["result"].boolValue()); });
}

void MQPTrackManager::removeUploadedFilesSucc(const Value& name, bool success) {
    std::lock_guard lock(mutex_);
    // Removed on failure too, otherwise the next pass would take the kept file for one still in
    // flight.
    std::erase(uploadTasks_, std::string(name.str()));
    if (success) removeLogFile(name);
}

void MQPTrackManager::removeLogFile(const Value& name) {
    if (!name.isString()) return;
    std::string path = MQPTrackUtil::pathWithFileName(name.str());
    if (!path.empty()) NSFileManager::defaultManager()->removeItemAtPathIfPresent(path);
}

RT_REGISTER(MQPTrackManager);
RT_CLASS_DEFINED(MQPTrackManager)
