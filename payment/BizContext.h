// BizContext: the business context that names the SDK and the host
// application, written into every order string before it goes to the wallet
// app or the gateway, merged with a context the merchant may already have put
// in the order (the merchant's members win).
//
// Stateless; any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class BizContext : public NSObject {
    RT_CLASS_DECLARED(BizContext, NSObject)
public:
    // {"appkey", "ty", "sv", ["sc"], ["an"], ["av"]} as a mutable dictionary.
    Value getBizContextDict() const;
    // The context as compact JSON text.
    std::string description() const override;
    static std::string getBizContext();
    // The merchant's first "{...}" object merged over the SDK's context, as
    // compact JSON; nil when there is none or it does not parse as an object.
    Value getBizContextWithExBizContext(const std::string& text) const;
    // The order with "&bizcontext=" and the merged context appended (plain or
    // double-quoted form, as the order's own form); the order unchanged when
    // nothing can be added.
    static std::string appendBizContextIntoOrderStr(const std::string& order);
};
