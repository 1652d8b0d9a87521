// MGRpcConfigManager: the RPC client's configurations: one global, one per
// operation type, and one slot per thread that serves a single call.
//
// Thread safety: every member may be called from any thread; all take the
// manager's lock (a thread's slot is only ever touched by that thread).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "rpc/MGRpcConfig.h"

enum MGRpcConfigScope : int { MGRpcConfigScopeGlobal = 0, MGRpcConfigScopeThreadLocal = 1 };

class MGRpcConfigManager : public NSObject {
    RT_CLASS_DECLARED(MGRpcConfigManager, NSObject)
public:
    MGRpcConfigManager();
    ~MGRpcConfigManager() override;

    // Scope 0: the global configuration; 1: this thread's slot; else none.
    std::shared_ptr<MGRpcConfig> configForScope(int scope);
    // A configuration naming an operation type is kept for that type,
    // whatever the scope; otherwise scope 0 replaces the global one and 1
    // fills this thread's slot.
    void setConfigForScope(std::shared_ptr<MGRpcConfig> config, int scope);
    // The one registered for the type; else this thread's slot, which it
    // empties; else the global one.
    std::shared_ptr<MGRpcConfig> preferredConfig(const std::string& operationType);
    std::shared_ptr<MGRpcConfig> globalConfig();

private:
    std::shared_ptr<MGRpcConfig> takeThreadConfigLocked();

    std::mutex mutex_;
    uint64_t id_;  // names this manager's slot in each thread
    std::shared_ptr<MGRpcConfig> global_;
    std::map<std::string, std::shared_ptr<MGRpcConfig>> byOperationType_;
};
