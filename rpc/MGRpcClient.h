// MGRpcClient: the client of the payment provider's mobile RPC gateway. A
// caller names a remote method (operation type and result type), hands over
// its parameter array and gets the decoded result; every failure of the
// synchronous call is raised as MGRpcException.
//
// Each call is one form POST (see MGRpcOperation) on the shared network
// thread; the client's request queue runs at most 10 at once. Configuration
// (gateway URL, request gzip, activity indicator) comes from the manager:
// the one registered for the operation type, else the calling thread's
// one-call slot, else the global one (request gzip on by default).
//
// Errors ("MGRpcErrorDomain"; the exception carries the code and the
// description as its reason):
//   0  HTTP status other than 200 ("系统错误，请稍候再试。") or a transport
//      failure ("网络无法连接")
//   1  no reply text ("服务端返回的数据为空。")
//   2  reply not a JSON object ("服务端返回的数据格式不正确。")
//   3  the result could not be decoded ("反序列化对象出错")
//   4  cancelled ("网络已取消")
//   any other: the gateway's "resultStatus" (description "tips", else
//      "memo", else the status in decimal)
//
// Thread safety: every member may be called from any thread. The
// synchronous call blocks its caller; never make it on the network thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rpc/MGRpcConfigManager.h"
#include "rpc/MGRpcException.h"
#include "rpc/MGRpcMethod.h"
#include "rpc/MGRpcOperation.h"

// Sees every synchronous call before it runs and after it ends, and may
// replace its operation (an operation left with a -999 error before it runs
// ends the call without a request and without a result).
class MGRpcInterceptor {
public:
    virtual ~MGRpcInterceptor() = default;
    virtual std::shared_ptr<MGRpcOperation> beforeRpcOperation(std::shared_ptr<MGRpcOperation> operation) = 0;
    virtual std::shared_ptr<MGRpcOperation> afterRpcOperation(std::shared_ptr<MGRpcOperation> operation) = 0;
};

class MGRpcClient : public NSObject {
    RT_CLASS_DECLARED(MGRpcClient, NSObject)
public:
    static constexpr long kMaxConcurrentRequests = 10;

    static std::shared_ptr<MGRpcClient> defaultClient();
    // A new process (tests): the next defaultClient() is made afresh.
    static void discardDefaultClient();

    // Blocks until the call ends; raises MGRpcException on failure.
    Value executeMethodParams(std::shared_ptr<MGRpcMethod> method, const Value& params);
    // Returns at once; `completion` runs later on the main thread with the
    // result and the error. Interceptors do not run on this path.
    std::shared_ptr<MGRpcOperation> executeMethodAsyncParamsCompletionBlock(
        std::shared_ptr<MGRpcMethod> method, const Value& params,
        std::function<void(const Value& result, const Value& error)> completion);
    // The synchronous core, for a prepared operation.
    Value executeOperation(std::shared_ptr<MGRpcOperation> operation);

    void addInterceptor(std::shared_ptr<MGRpcInterceptor> interceptor);
    std::vector<std::shared_ptr<MGRpcInterceptor>> interceptors() const;

    std::shared_ptr<MGRpcConfig> configForScope(int scope) { return configManager_->configForScope(scope); }
    void setConfigForScope(std::shared_ptr<MGRpcConfig> config, int scope) {
        configManager_->setConfigForScope(std::move(config), scope);
    }
    std::shared_ptr<MGRpcConfig> preferredConfig(const std::string& operationType) {
        return configManager_->preferredConfig(operationType);
    }
    std::shared_ptr<MGRpcConfig> preferredConfig() { return configManager_->preferredConfig(""); }

    // Cancels the queued and running operations made on that thread.
    void cancelAllOperationsInThread(const std::shared_ptr<NSThread>& thread);

    std::shared_ptr<NSOperationQueue> requestQueue() const { return requestQueue_; }
    std::shared_ptr<MGRpcConfigManager> configManager() const { return configManager_; }

    MGRpcClient();

private:
    std::shared_ptr<NSOperationQueue> requestQueue_;
    std::shared_ptr<MGRpcConfigManager> configManager_;
    mutable std::mutex mutex_;  // guards interceptors_
    std::vector<std::shared_ptr<MGRpcInterceptor>> interceptors_;
};

// Errors of the client's domain, built without the client's empty-text rule.
class MGRpcUtils {
public:
    static Value errorWithCodeReasonDescription(int64_t code, const Value& reason, const Value& description);
};
