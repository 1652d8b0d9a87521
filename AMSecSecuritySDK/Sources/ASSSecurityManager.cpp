/*
 * Obtains the device's identifier and token from the gateway, keeps them, and answers callers from
 * memory in between. Calls through ASSSecureSdk reach one shared manager, which merges waiting
 * requests into a single task on a serial queue. That task asks the outside token class, collects
 * static data, and reports it when the cached model no longer serves; then it runs the callbacks.
 * The mutex guards the pending task and the cached values, and is released before slow work such
 * as storage reads or the report. Storage holds the model between runs, so a new manager starts
 * from the last accepted reply.
 */
#include "AMSecSecuritySDK/Sources/ASSSecurityManager.h"

#include "AMSecSecuritySDK/Sources/ASSCommon.h"
#include "AMSecSecuritySDK/Sources/ASSCommonUtils.h"
#include "AMSecSecuritySDK/Sources/ASSLogger.h"
#include "AMSecSecuritySDK/Sources/ASSNetworkCoordinator.h"
#include "AMSecSecuritySDK/Sources/ASSStaticInfoCollector.h"
#include "AMSecSecuritySDK/Sources/ASSStorageAccesser.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSDate.h"
#include "platform/runtime/NSException.h"
#include "platform/runtime/SharedInstanceSlot.h"

RT_REGISTER(ASSTokenResult)
RT_CLASS_DEFINED(ASSTokenResult)
RT_REGISTER(ASSInputArgument)
RT_CLASS_DEFINED(ASSInputArgument)
RT_REGISTER(ASSSecurityManager)
RT_CLASS_DEFINED(ASSSecurityManager)
RT_REGISTER(ASSSecureSdk, RT_CLASS_OP("getKdid", &ASSSecureSdk::getKdid),
            RT_CLASS_OP("getTokenResult", &ASSSecureSdk::getTokenResult))
RT_CLASS_DEFINED(ASSSecureSdk)

namespace {

Value givenTextOrEmpty(const Value& v) { return v.isString() ? v : Value(""); }

}  // namespace

// --- the outside token class -----------------------------------------------------------------------

int32_t ASSUmidTokenCollector::environmentValueForMode(int32_t mode) {
    // Modes 2 and 3 share an environment here although getRPCURL gives each its own gateway.
    switch (mode) {
        case 1: return 1;
        case 2:
        case 3: return 2;
        default: return 0;
    }
}

// May block for up to 3 s. The token is read whether or not the class answered, so a slow start
// can still give a token, and a missing class gives nil.
Value ASSUmidTokenCollector::initAsyncUmidToken(int32_t mode) {
    Class dp = NSClassFromString("DP");
    if (!dp) return Value();
    const char* selector = "initWithAppkey:environment:urlService:resultHandler:";
    if (dp->respondsToSelector(selector)) getDpInitReflectionMethodSelectorMode(dp, selector, mode);
    return getSecurityTokenResult();
}

Value ASSUmidTokenCollector::getSyncUmid() { return getSecurityTokenResult(); }

// Looked up by name, so the SDK links and runs without the class; a token that is not a text
// counts as none.
Value ASSUmidTokenCollector::getSecurityTokenResult() {
    Class dp = NSClassFromString("DP");
    if (!dp || !dp->respondsToSelector("getSecurityToken")) return Value();
    Value token = dp->performClassSelector("getSecurityToken");
    return token.isString() ? token : Value();
}

void ASSUmidTokenCollector::getDpInitReflectionMethodSelectorMode(Class cls, const std::string& selector,
                                                                  int32_t mode) {
    const int32_t environment = environmentValueForMode(mode);
    auto answered = dispatch_semaphore_create(0);
    // The class is started on another queue because its initializer might block; the caller then
    // waits no longer than the limit below.
    dispatch_async(
        dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [cls, selector, environment, answered] {
            try {
                // The answer's values are ignored, as it just ends the wait. The semaphore is
                // captured by value, so an answer after the timeout still finds it alive.
                ResultHandler handler = [answered](Value, Value) { dispatch_semaphore_signal(answered); };
                // The arguments follow the selector's order: empty app key, environment, no URL
                // service, handler.
                cls->performClassSelector(selector, {Value(""), Value(environment), Value(), rt::toValue(handler)});
            } catch (const NSException&) {
                // The class failed to start: nothing answers, the wait ends by itself.
            }
        });
    // The outcome of the wait is not examined: an answer and a timeout continue in the same way.
    dispatch_semaphore_wait(answered, dispatch_time(DISPATCH_TIME_NOW, int64_t(3 * NSEC_PER_SEC)));
}

// Shows nothing on screen: the message becomes a line in the error log.
void ASSDemoHelper::presentErrorOnDemo(const std::string& message) {
    ASSLogger::sharedInstance()->addLogWithMessage(message);
}

// --- the manager ----------------------------------------------------------------------------------------

ASSSecurityManager::ASSSecurityManager() : queue_(NSOperationQueue::create()) {
    // One task at a time, so two tasks do not overlap when they set the environment mode, the
    // cache and the switches.
    queue_->setMaxConcurrentOperationCount(1);
    queue_->setName("ASSSecurityManager.asyncTaskQueue");
    loadStartupValues();
}

// Storage is read before the lock is taken, so other threads do not wait for it. All four values
// are then replaced under one lock, and a reader cannot meet half of the update.
void ASSSecurityManager::loadStartupValues() {
    auto model = ASSStorageAccesser::loadStorageModelFromKeychain();
    Value previous = ASSStorageAccesser::loadPreviousApdid();
    std::string random = ASSStorageAccesser::getRandomizedID();
    Value last = ASSStorageAccesser::loadLastLoginTime();
    std::lock_guard lock(mutex_);
    modelCache_ = std::move(model);
    prevApdid_ = previous;
    randomIC4_ = random;
    lastLoginTime_ = last;
}

// Creation and the loading of both settings happen under the slot's lock, so no caller receives
// the manager before the switches are loaded.
std::shared_ptr<ASSSecurityManager> ASSSecurityManager::sharedInstance() {
    std::lock_guard lock(SharedInstanceSlot<ASSSecurityManager>::mutex());
    if (!SharedInstanceSlot<ASSSecurityManager>::instance()) {
        SharedInstanceSlot<ASSSecurityManager>::instance() = make<ASSSecurityManager>();
        ASSSettingModel::initializeSettings();
        ASSApplistModel::initializeSettings();
    }
    return SharedInstanceSlot<ASSSecurityManager>::instance();
}

void ASSSecurityManager::discardSharedInstance() {
    std::shared_ptr<ASSSecurityManager> manager;
    {
        std::lock_guard lock(SharedInstanceSlot<ASSSecurityManager>::mutex());
        // Moved out under the lock but waited for outside it: a callback of a running task may
        // call sharedInstance, which takes this lock, and would otherwise deadlock with the wait.
        manager = std::move(SharedInstanceSlot<ASSSecurityManager>::instance());
    }
    if (manager) manager->queue_->waitUntilAllOperationsAreFinished();
    // Cleared after the wait, since a task still running could store switches from its reply
    // again.
    ASSSettingModel::clearSetting();
    ASSApplistModel::clearSetting();
    ASSCommon::setupEnvironmentMode(0);
}

// The returned pointer keeps its model alive even when a task replaces the cache meanwhile. Null
// means that no model is held.
std::shared_ptr<ASSStorageModel> ASSSecurityManager::modelCache() const {
    std::lock_guard lock(mutex_);
    return modelCache_;
}

void ASSSecurityManager::setModelCache(std::shared_ptr<ASSStorageModel> model) {
    std::lock_guard lock(mutex_);
    modelCache_ = std::move(model);
}

Value ASSSecurityManager::prevApdid() const {
    std::lock_guard lock(mutex_);
    return prevApdid_;
}

std::string ASSSecurityManager::randomIC4() const {
    std::lock_guard lock(mutex_);
    return randomIC4_;
}

Value ASSSecurityManager::lastLoginTime() const {
    std::lock_guard lock(mutex_);
    return lastLoginTime_;
}

Value ASSSecurityManager::getTid() {
    Class cls = NSClassFromString("MQPUtilInfo");
    if (!cls || !cls->respondsToSelector("share")) return Value();
    Value shared = cls->performClassSelector("share");
    // The property is checked before its value is read, because key-value coding raises for a key
    // it does not know.
    if (!cls->propertyNamed("tid") || !shared.isObject()) return Value();
    Value tid = shared.obj()->valueForKey("tid");
    return tid.isString() ? tid : Value();
}

// An absent KDDevice class or a value that is not a text gives an empty string.
std::string ASSSecurityManager::getKdid() {
    Class cls = NSClassFromString("KDDevice");
    if (!cls || !cls->respondsToSelector("kdid")) return "";
    Value kdid = cls->performClassSelector("kdid");
    return kdid.isString() ? kdid.str().str() : "";
}

void ASSSecurityManager::initParametersCallback(int32_t mode, const Value& parameters, ASSTokenCallback callback) {
    Value userid = givenTextOrEmpty(parameters["userid"]);
    Value tid = givenTextOrEmpty(parameters["tid"]);
    // A tid of blanks alone, such as " ", is replaced by the host's; without a host class it ends
    // up empty.
    if (ASSCommonUtils::isBlankString(tid)) tid = givenTextOrEmpty(getTid());
    queueTask(mode, Value(), tid, userid, std::move(callback));
}

void ASSSecurityManager::initKdidTidCallback(int32_t mode, const Value& kdid, const Value& tid,
                                             ASSTokenCallback callback) {
    // The tid goes in as given: this entry does not fall back to the host's tid.
    queueTask(mode, kdid, tid, Value(), std::move(callback));
}

void ASSSecurityManager::queueTask(int32_t mode, const Value& kdid, const Value& tid, const Value& userid,
                                   ASSTokenCallback callback) {
    // Checking for a waiting task and creating one share this lock, so two callers at once cannot
    // queue two tasks. Three calls before the task starts make one task with the third call's
    // arguments and up to three callbacks.
    std::lock_guard lock(mutex_);
    if (pending_) {
        // The waiting task takes the newest arguments and answers every caller.
        pending_->argument->setEnvMode(mode);
        pending_->argument->setKdid(kdid);
        pending_->argument->setTid(tid);
        pending_->argument->setUserid(userid);
        // Null callbacks are not stored, because calling an empty std::function throws.
        if (callback) pending_->callbacks.push_back(std::move(callback));
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->argument = make<ASSInputArgument>();
    pending->argument->setEnvMode(mode);
    pending->argument->setKdid(kdid);
    pending->argument->setTid(tid);
    pending->argument->setUserid(userid);
    if (callback) pending->callbacks.push_back(std::move(callback));
    pending_ = pending;
    // The block holds the manager, which therefore lives until the task has run, even if the
    // shared instance is discarded.
    auto self = std::static_pointer_cast<ASSSecurityManager>(shared_from_this());
    queue_->addOperationWithBlock([self] {
        std::shared_ptr<Pending> task;
        {
            std::lock_guard lock(self->mutex_);
            // Taking the pending task closes it: a call from now on finds none waiting and queues
            // a new one.
            task = std::move(self->pending_);
        }
        if (!task) return;
        if (!task->callbacks.empty()) {
            auto callbacks = task->callbacks;
            // Callers are answered in the order they asked, and all receive the same result
            // object.
            task->argument->setCallback([callbacks](std::shared_ptr<ASSTokenResult> result) {
                for (const auto& cb : callbacks) cb(result);
            });
        }
        // Runs without the mutex, since the task may wait seconds for the token class and the
        // gateway while other threads read the cache.
        self->initializeSecuritySDKTask(task->argument);
    });
}

// Answers from the current state without starting a task or waiting for one, so the values may
// change once a queued task finishes.
std::shared_ptr<ASSTokenResult> ASSSecurityManager::getTokenResult() {
    auto result = make<ASSTokenResult>();
    result->setUmidToken(ASSUmidTokenCollector::getSyncUmid());
    updateApdidAndToken(*result);
    result->setClientKey(Value(randomIC4()));
    return result;
}

Value ASSSecurityManager::getApdidResult(const Value& parameters) {
    if (auto cache = modelCache()) return cache->apdid();
    Value tid = givenTextOrEmpty(parameters["tid"]);
    if (ASSCommonUtils::isBlankString(tid)) tid = givenTextOrEmpty(getTid());
    // Without a cached model a task is queued to obtain one, but this call does not wait for it:
    // it returns the previous identifier or, if there is none, the random one.
    queueTask(0, Value(), tid, Value(), nullptr);
    Value previous = prevApdid();
    return previous.isNil() ? Value(randomIC4()) : previous;
}

void ASSSecurityManager::saveTrustData(const Value& data) { ASSStorageAccesser::saveTrustData(data); }

Value ASSSecurityManager::loadTrustData() { return ASSStorageAccesser::loadTrustData(); }

// Brings the cached values back to what storage holds and clears the settings; it does not wait
// for a running task.
void ASSSecurityManager::resetCache() {
    loadStartupValues();
    ASSSettingModel::clearSetting();
    ASSApplistModel::clearSetting();
}

// The identifier comes from the cache, then from the previous one, then from the random id. A
// token exists only with a cached model and is empty otherwise.
void ASSSecurityManager::updateApdidAndToken(ASSTokenResult& result) const {
    if (auto cache = modelCache()) {
        result.setVkeyid(cache->apdid());
        result.setVkeyidToken(cache->localToken());
        return;
    }
    Value previous = prevApdid();
    result.setVkeyid(previous.isNil() ? Value(randomIC4()) : previous);
    result.setVkeyidToken(Value(""));
}

bool ASSSecurityManager::checkDate() {
    NSDateFormatter formatter;
    formatter.setDateFormat("MM-dd");
    // The date is the device's local one, so the four days begin and end at local midnight.
    formatter.setTimeZone(NSTimeZone::localTimeZone());
    const std::string today = formatter.stringFromDate(NSDate::now());
    return today == "11-10" || today == "11-11" || today == "12-11" || today == "12-12";
}

// Measures elapsed time, not calendar days: a login at 23:00 checked at 01:00 is 7200 s old and
// gives false, although the date has changed.
bool ASSSecurityManager::checkIfTodayFirst() const {
    Value last = lastLoginTime();
    if (ASSCommonUtils::isBlankString(last)) return true;
    const double since = NSDate::now() - last.doubleValue();
    // Exactly 86400 s still counts as the same day. A negative value means that the clock was set
    // back; it gives true, so a time in the future cannot hold off reports.
    return since > 86400 || since < 0;
}

// A reply marked successful is still rejected when its token or identifier is blank, so such a
// reply cannot replace a good model.
bool ASSSecurityManager::verifyNetworkResult(const Value& reply) {
    return !reply["success"].isEqual(Value(0)) && !ASSCommonUtils::isBlankString(reply["token"]) &&
           !ASSCommonUtils::isBlankString(reply["apdid"]);
}

void ASSSecurityManager::initializeSecuritySDKTask(const std::shared_ptr<ASSInputArgument>& argument) {
    // Comes first because its token is part of the report.
    Value umid = ASSUmidTokenCollector::initAsyncUmidToken(argument->envMode());
    std::shared_ptr<ASSStorageModel> model;
    // On the days checkDate names, a cached model is used as it is: no report goes out and the
    // environment mode stays unchanged.
    if (auto cache = modelCache(); cache && checkDate()) {
        model = cache;
    } else {
        // Must be set before getApdidToken, as the RPC side chooses its gateway from this mode.
        ASSCommon::setupEnvironmentMode(argument->envMode());
        Value parameters = D({{"kdid", getKdid()},
                              {"tid", givenTextOrEmpty(argument->tid())},
                              {"umidtoken", givenTextOrEmpty(umid)},
                              {"userid", givenTextOrEmpty(argument->userid())}});
        model = getApdidToken(parameters);
    }
    auto result = make<ASSTokenResult>();
    result->setVkeyid(model->apdid());
    result->setVkeyidToken(model->localToken());
    // Read again instead of reusing the first value, as a slow token class may have answered
    // during the report.
    result->setUmidToken(ASSUmidTokenCollector::getSyncUmid());
    result->setClientKey(Value(randomIC4()));
    // Runs on the task queue, so a slow callback delays the next task.
    if (auto callback = argument->callback()) callback(result);
}

std::shared_ptr<ASSStorageModel> ASSSecurityManager::getApdidToken(const Value& parameters) {
    // Done first, so that failures logged during the report carry this task's identity.
    ASSLogger::sharedInstance()->initializeWithArgs(parameters);
    auto collector = make<ASSStaticInfoCollector>();
    collector->generateStaticInfo(parameters);
    collector->updateIC4(randomIC4());
    // Taken before the dynamic data and the user id are added, so neither can change it and cause
    // a report.
    const std::string hash = collector->getCurrentStaticInfoHash();
    collector->updateDynamicInfo();
    collector->updateUserID(ASSStaticInfoCollector::parameter(parameters, "userid"));

    auto cache = modelCache();
    std::shared_ptr<ASSStorageModel> result;
    std::shared_ptr<ASSStorageModel> toReport = cache;
    // The cache serves without a report when the static data is unchanged and the last accepted
    // report is at most a day old; if either fails, a report is made.
    if (cache && cache->staticInfoHash().isString() && cache->staticInfoHash().str() == hash && !checkIfTodayFirst()) {
        result = cache;
    } else {
        if (!cache) {
            toReport = make<ASSStorageModel>();
            Value previous = prevApdid();
            // The gateway gets the previous identifier or an empty text. The random id is not sent
            // in this place; it serves below as an answer to callers.
            toReport->setApdid(previous.isNil() ? Value("") : previous);
            toReport->setLocalToken(Value(""));
        }
        Value reply = ASSNetworkCoordinator::updateStaticInfoWithArgsWithModel(*collector, parameters, *toReport);
        if (verifyNetworkResult(reply)) {
            result = ASSStorageModel::storageModelWithResponseAndHash(reply, hash);
            ASSStorageAccesser::saveStorageModel(*result);
            // Stored first and then made visible to other threads, which from now on read the new
            // identifier and token.
            setModelCache(result);
            // Written as seconds with six decimals, the text that checkIfTodayFirst turns back
            // into a number.
            const std::string now = NSStringWithFormat("%f", NSDate::now());
            ASSStorageAccesser::saveCurrentLoginTime(Value(now));
            {
                // The copy in memory is updated with the stored one; without it the next task
                // would still see the old time and report again.
                std::lock_guard lock(mutex_);
                lastLoginTime_ = Value(now);
            }
            ASSSettingAccesser::updateSettingModel(reply);
        } else if (cache) {
            // A failed report keeps the old model. The login time is not renewed, so the next task
            // tries again if the day has passed or the hash still differs.
            result = cache;
        } else {
            // A makeshift model for this answer alone: it is neither stored nor cached, so the
            // next task reports again.
            result = make<ASSStorageModel>();
            Value previous = prevApdid();
            result->setApdid(previous.isNil() ? Value(randomIC4()) : previous);
            result->setLocalToken(Value(""));
        }
    }
    // Checked after the reply's switches are applied, so a reply that turns the upload on already
    // takes effect in this task.
    if (ASSSettingModel::getLogUploadSwitch()) ASSLogger::sharedInstance()->uploadLog();
    return result;
}

// --- the public face ------------------------------------------------------------------------------------

void ASSSecureSdk::initTokenParametersCallback(int32_t mode, const Value& parameters, ASSTokenCallback callback) {
    // The first call creates the manager, which reads storage on the calling thread.
    ASSSecurityManager::sharedInstance()->initParametersCallback(mode, parameters, std::move(callback));
}

void ASSSecureSdk::initTokenKdidTidCallback(int32_t mode, const Value& kdid, const Value& tid,
                                            ASSTokenCallback callback) {
    ASSSecurityManager::sharedInstance()->initKdidTidCallback(mode, kdid, tid, std::move(callback));
}

std::shared_ptr<ASSTokenResult> ASSSecureSdk::getTokenResult() {
    return ASSSecurityManager::sharedInstance()->getTokenResult();
}

// Asks the class directly and does not create the manager.
std::string ASSSecureSdk::getKdid() { return ASSSecurityManager::getKdid(); }

void ASSSecureSdk::saveTrustData(const Value& data) { ASSSecurityManager::sharedInstance()->saveTrustData(data); }

Value ASSSecureSdk::loadTrustData() { return ASSSecurityManager::sharedInstance()->loadTrustData(); }
