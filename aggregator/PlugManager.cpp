/*
 * Turns the configured entries into live plug-in objects and passes messages to them by selector
 * name. startManager fills pluginsInfo; events go through send and named calls through
 * getPlugsOfName, and both rely on resolve, which looks the classes up again each time. Until
 * startManager has run the list is empty, so events reach nobody and lookups give empty arrays.
 */
#include "aggregator/PlugManager.h"

#include <mutex>

#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/runtime/SharedInstanceSlot.h"

namespace {

std::string classNameOf(const Value& entry) {
    Value name = entry["managerName"];
    // The nested form is read only when "managerName" is absent; with both present, "managerName"
    // wins even if no such class exists.
    if (name.isNil()) name = entry["eventManager"]["manager"];
    return name.isString() ? std::string(name.str()) : "";
}

}  // namespace

std::shared_ptr<PlugManager> PlugManager::sharedInstance() {
    std::lock_guard lock(SharedInstanceSlot<PlugManager>::mutex());
    auto& slot = SharedInstanceSlot<PlugManager>::instance();
    if (!slot) {
        slot = make<PlugManager>();
        slot->setPluginsInfo(Value::mutableArray());
    }
    return slot;
}

void PlugManager::resetSharedInstanceForTesting() {
    std::lock_guard lock(SharedInstanceSlot<PlugManager>::mutex());
    SharedInstanceSlot<PlugManager>::instance().reset();
}

Value PlugManager::eventList(std::initializer_list<Value> values) {
    std::vector<Value> items;
    for (const Value& v : values) {
        if (v.isNil()) break;
        items.push_back(v);
    }
    return Value::array(std::move(items));
}

void PlugManager::startManager() {
    Value info = Value::mutableArray();
    // Set before the file is read, so an early return below leaves an empty list, not the previous
    // one. The entries added later show up in pluginsInfo because both refer to the same array.
    setPluginsInfo(info);
    Value path = NSBundle::mainBundle()->pathForResourceOfType("veltoPlugins", "cfg");
    if (!path.isString()) return;
    Value list = NSArray_File::arrayWithContentsOfFile(path.str());
    if (!list.isArray()) return;
    for (const Value& entry : list.items()) info.add(entry);
}

std::vector<Value> PlugManager::resolve(const std::string* name) const {
    std::vector<Value> plugs;
    const Value info = pluginsInfo();
    for (const Value& entry : info.items()) {
        // A null name lets all entries through; an entry without a text name can never match a
        // named lookup.
        if (name && !(entry["name"].isString() && entry["name"].str() == *name)) continue;
        Class cls = NSClassFromString(classNameOf(entry));
        if (!cls || !cls->respondsToSelector(VeltoSDKPlugNodes::kSharedInstance)) continue;
        Value plug = cls->performClassSelector(VeltoSDKPlugNodes::kSharedInstance);
        // Keeping only objects here lets callers use plug.obj() without checking it.
        if (plug.isObject()) plugs.push_back(plug);
    }
    return plugs;
}

Value PlugManager::getAllConfigedPlugs() const { return Value::array(resolve(nullptr)); }

Value PlugManager::getPlugsOfName(const std::string& name) const {
    std::vector<Value> plugs = resolve(&name);
    Value found = Value::array(plugs);
    if (!plugs.empty()) NSLog("%@,%@", name, found);
    return found;
}

int64_t PlugManager::callPlugParams(const std::string& name, const Value& params) const {
    const Value plugs = getPlugsOfName(name);
    for (const Value& plug : plugs.items()) {
        auto object = plug.obj();
        if (object->respondsToSelector(VeltoSDKPlugNodes::kCallPlugParams))
            object->performSelector(VeltoSDKPlugNodes::kCallPlugParams, {params});
    }
    return 0;
}

// The instances are all resolved before the first one is called.
void PlugManager::send(const char* selector, const Value& list) const {
    for (const Value& plug : resolve(nullptr)) {
        auto object = plug.obj();
        if (object->respondsToSelector(selector)) object->performSelector(selector, {list});
    }
}

RT_REGISTER(PlugManager);
RT_CLASS_DEFINED(PlugManager)
