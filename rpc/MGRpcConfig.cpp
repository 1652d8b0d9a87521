/*
 * Copies configurations field by field and lets a manager choose the one a call uses. The
 * manager's mutex guards the global and per-type configurations; a thread's slot is a thread_local
 * map entry keyed by the manager's number, so threads see different slots under one manager.
 * Getters hand out the stored shared object, not a copy, so a caller who wants to change one
 * privately calls copy() first.
 */
#include "rpc/MGRpcConfig.h"

#include <atomic>
#include <unordered_map>

#include "rpc/MGRpcConfigManager.h"

RT_REGISTER(MGRpcConfig)
RT_CLASS_DEFINED(MGRpcConfig)
RT_REGISTER(MGRpcConfigManager)
RT_CLASS_DEFINED(MGRpcConfigManager)

std::shared_ptr<MGRpcConfig> MGRpcConfig::copy() const {
    auto c = make<MGRpcConfig>();
    c->setGatewayURL(gatewayURL());
    c->setNetworkActivityIndicatorVisible(networkActivityIndicatorVisible());
    c->setRequestGZip(requestGZip());
    c->setOperationType(operationType());
    // Copied so that the two configurations don't share one mutable dictionary.
    c->setUserInfo(userInfo().mutableCopy());
    c->setTimeout(timeout());
    return c;
}

namespace {

// Each thread's slots, by manager.
thread_local std::unordered_map<uint64_t, std::shared_ptr<MGRpcConfig>> tThreadConfigs;
// A number is used up once and, unlike an address, doesn't come back for a later manager, which
// would otherwise find an earlier one's slot.
std::atomic<uint64_t> gNextManagerId{1};

}  // namespace

MGRpcConfigManager::MGRpcConfigManager() : id_(gNextManagerId++), global_(make<MGRpcConfig>()) {}

MGRpcConfigManager::~MGRpcConfigManager() = default;

std::shared_ptr<MGRpcConfig> MGRpcConfigManager::globalConfig() {
    std::lock_guard lock(mutex_);
    return global_;
}

std::shared_ptr<MGRpcConfig> MGRpcConfigManager::configForScope(int scope) {
    std::lock_guard lock(mutex_);
    if (scope == MGRpcConfigScopeGlobal) return global_;
    if (scope == MGRpcConfigScopeThreadLocal) {
        auto it = tThreadConfigs.find(id_);
        return it == tThreadConfigs.end() ? nullptr : it->second;
    }
    return nullptr;
}

void MGRpcConfigManager::setConfigForScope(std::shared_ptr<MGRpcConfig> config, int scope) {
    if (!config) return;
    std::lock_guard lock(mutex_);
    // The type is read before config is moved from. Without a type, a scope other than 0 or 1
    // stores nothing.
    if (Value type = config->operationType(); type.isString() && !type.str().empty()) {
        byOperationType_[type.str()] = std::move(config);
    } else if (scope == MGRpcConfigScopeGlobal) {
        global_ = std::move(config);
    } else if (scope == MGRpcConfigScopeThreadLocal) {
        tThreadConfigs[id_] = std::move(config);
    }
}

// The caller holds mutex_, which isn't recursive. The pointer is moved out first because erase
// destroys the entry.
std::shared_ptr<MGRpcConfig> MGRpcConfigManager::takeThreadConfigLocked() {
    auto it = tThreadConfigs.find(id_);
    if (it == tThreadConfigs.end()) return nullptr;
    auto config = std::move(it->second);
    tThreadConfigs.erase(it);
    return config;
}

std::shared_ptr<MGRpcConfig> MGRpcConfigManager::preferredConfig(const std::string& operationType) {
    std::lock_guard lock(mutex_);
    if (!operationType.empty()) {
        auto it = byOperationType_.find(operationType);
        // A match by type leaves the thread's slot filled for a later call. With "a" registered
        // and the slot set, asking for "a", "b", "b" gives the registered one, the slot's, then
        // the global one.
        if (it != byOperationType_.end()) return it->second;
    }
    if (auto config = takeThreadConfigLocked()) return config;
    return global_;
}
