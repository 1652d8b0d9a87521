// ASSSecurityManager, ASSSecureSdk and their records: the security SDK's
// device token. A host asks for it with initToken (returns at once: a token
// task is queued) and reads it with getTokenResult (answers at once from
// what is cached and stored, never waiting for a task).
//
// The token task runs on the manager's serial queue: it starts the optional
// outside token class ("DP", found by name; waits at most 3 s), collects the
// device profile, decides by date, day and profile hash whether to report,
// reports over RPC (at most 30 s), keeps an accepted reply in its records and
// applies its switches, and starts an error-log upload when that switch is
// on. Its callback runs on the queue's thread.
//
// While a task waits to start, a new initToken updates that task's
// arguments instead of queueing another, and each caller's callback gets its
// result: a gateway that never answers cannot stack up 30-second tasks.
//
// The classes "KDDevice" (the device identifier) and "MQPUtilInfo" (the
// host's tid) are found by name; either may be absent.
//
// Thread safety: every public operation may be called from any thread; the
// cache is swapped atomically.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AMSecSecuritySDK/Sources/ASSStorageModel.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/runtime/Object.h"

class ASSTokenResult : public NSObject {
    RT_CLASS_DECLARED(ASSTokenResult, NSObject)
    RT_PROPERTY_COPY(umidToken, setUmidToken, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(vkeyidToken, setVkeyidToken, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(vkeyid, setVkeyid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(clientKey, setClientKey, rt::objectTypeCode("NSString"))
};

using ASSTokenCallback = std::function<void(std::shared_ptr<ASSTokenResult>)>;

class ASSInputArgument : public NSObject {
    RT_CLASS_DECLARED(ASSInputArgument, NSObject)
    RT_PROPERTY(int32_t, envMode, setEnvMode)
    RT_PROPERTY_COPY(kdid, setKdid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(tid, setTid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(userid, setUserid, rt::objectTypeCode("NSString"))
    RT_PROPERTY(ASSTokenCallback, callback, setCallback)
};

// The outside token class "DP", when the process has one.
class ASSUmidTokenCollector {
public:
    // The handler "DP" is started with; it ignores its arguments.
    using ResultHandler = std::function<void(Value, Value)>;
    static Value initAsyncUmidToken(int32_t mode);
    static Value getSyncUmid();
    static Value getSecurityTokenResult();
    // Starts "DP" on a global queue and waits at most 3 s for its handler.
    static void getDpInitReflectionMethodSelectorMode(Class cls, const std::string& selector, int32_t mode);
    static int32_t environmentValueForMode(int32_t mode);
};

class ASSDemoHelper {
public:
    // Notes the message in the error log.
    static void presentErrorOnDemo(const std::string& message);
    static void presentStringOnDemo(const std::string&) {}
    static void presentStringOnDemoWithDetail(const std::string&, const std::string&) {}
};

class ASSSecurityManager : public NSObject {
    RT_CLASS_DECLARED(ASSSecurityManager, NSObject)
public:
    static std::shared_ptr<ASSSecurityManager> sharedInstance();
    // A new process (tests): waits for queued tasks, then the next
    // sharedInstance() is made afresh (and reads the records again).
    static void discardSharedInstance();

    void initParametersCallback(int32_t mode, const Value& parameters, ASSTokenCallback callback);
    void initKdidTidCallback(int32_t mode, const Value& kdid, const Value& tid, ASSTokenCallback callback);
    std::shared_ptr<ASSTokenResult> getTokenResult();
    Value getApdidResult(const Value& parameters);
    static Value getTid();
    static std::string getKdid();
    void saveTrustData(const Value& data);
    Value loadTrustData();
    void resetCache();

    void initializeSecuritySDKTask(const std::shared_ptr<ASSInputArgument>& argument);
    std::shared_ptr<ASSStorageModel> getApdidToken(const Value& parameters);
    static bool checkDate();
    bool checkIfTodayFirst() const;
    static bool verifyNetworkResult(const Value& reply);
    void updateApdidAndToken(ASSTokenResult& result) const;

    std::shared_ptr<ASSStorageModel> modelCache() const;
    void setModelCache(std::shared_ptr<ASSStorageModel> model);
    std::shared_ptr<NSOperationQueue> asyncTaskQueue() const { return queue_; }
    Value prevApdid() const;
    std::string randomIC4() const;
    Value lastLoginTime() const;

    ASSSecurityManager();

private:
    struct Pending {
        std::shared_ptr<ASSInputArgument> argument;
        std::vector<ASSTokenCallback> callbacks;
    };
    void queueTask(int32_t mode, const Value& kdid, const Value& tid, const Value& userid, ASSTokenCallback callback);
    void loadStartupValues();

    std::shared_ptr<NSOperationQueue> queue_;
    mutable std::mutex mutex_;
    std::shared_ptr<ASSStorageModel> modelCache_;
    Value prevApdid_;
    std::string randomIC4_;
    Value lastLoginTime_;
    std::shared_ptr<Pending> pending_;  // a task queued and not started yet
};

class ASSSecureSdk : public NSObject {
    RT_CLASS_DECLARED(ASSSecureSdk, NSObject)
public:
    // Queues a token task; returns at once. `parameters`: "tid" and "userid"
    // texts (absent or not texts count as empty).
    static void initTokenParametersCallback(int32_t mode, const Value& parameters, ASSTokenCallback callback);
    static void initTokenKdidTidCallback(int32_t mode, const Value& kdid, const Value& tid, ASSTokenCallback callback);
    // At once, from what is cached and stored.
    static std::shared_ptr<ASSTokenResult> getTokenResult();
    static std::string getKdid();
    static void saveTrustData(const Value& data);
    static Value loadTrustData();
};
