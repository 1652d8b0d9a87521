// MGRpcMethod: one remote method of the RPC gateway: its operation type and
// the type of its result, in the property type-code form ("@\"ClassName\""
// or "B"), with the element class when the result is a container.
// A plain record; fill it on one thread, then share it read-only.
#pragma once

#include "platform/runtime/Object.h"

class MGRpcMethod : public NSObject {
    RT_CLASS_DECLARED(MGRpcMethod, NSObject)
    RT_PROPERTY_COPY(operationType, setOperationType, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(returnType, setReturnType, rt::objectTypeCode("NSString"))

public:
    // Carried, not read by the client.
    Class resultClass() const { return resultClass_; }
    void setResultClass(Class cls) { resultClass_ = cls; }
    Class elementClass() const { return elementClass_; }
    void setElementClass(Class cls) { elementClass_ = cls; }

private:
    Class resultClass_ = nullptr;
    Class elementClass_ = nullptr;
};
