// Fuzz target for the RPC client's reply reading: any reply bytes go through
// the operation's reply reading (status, JSON object, "resultStatus",
// "result") and the typed JSON decoder into the security SDK's report
// result, a model with every scalar kind and typed containers, and a typed
// dictionary. Every outcome must be a result or an error of the client's
// codes, never a crash; a decoded model must encode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "AMSecSecuritySDK/Sources/TSCENTERDeviceDataReportResult.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/net/NSURLResponse.h"
#include "rpc/MGJsonEncoder.h"
#include "rpc/MGNumber.h"
#include "rpc/MGRpcOperation.h"

class FuzzReplyChild : public NSObject {
    RT_CLASS(FuzzReplyChild, NSObject)
    RT_PROPERTY_COPY(name, setName, rt::objectTypeCode("NSString"))
    RT_PROPERTY(int16_t, rank, setRank)
};

class FuzzReplyModel : public NSObject {
    RT_CLASS(FuzzReplyModel, NSObject)
    RT_PROPERTY(int8_t, c, setC)
    RT_PROPERTY(uint8_t, uc, setUc)
    RT_PROPERTY(int16_t, s, setS)
    RT_PROPERTY(uint16_t, us, setUs)
    RT_PROPERTY(int32_t, i, setI)
    RT_PROPERTY(uint32_t, ui, setUi)
    RT_PROPERTY(int64_t, q, setQ)
    RT_PROPERTY(uint64_t, uq, setUq)
    RT_PROPERTY(float, f, setF)
    RT_PROPERTY(double, d, setD)
    RT_PROPERTY(bool, b, setB)
    RT_PROPERTY_COPY(text, setText, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, when, setWhen, rt::objectTypeCode("NSDate"))
    RT_PROPERTY(std::shared_ptr<FuzzReplyChild>, child, setChild)
    RT_PROPERTY(Value, children, setChildren, rt::objectTypeCode("NSArray"))
    RT_PROPERTY(Value, flags, setFlags, rt::objectTypeCode("NSArray"))
    RT_PROPERTY(Value, byName, setByName, rt::objectTypeCode("NSDictionary"))

public:
    static std::string childrenElementClass() { return "FuzzReplyChild"; }
    static std::string flagsElementClass() { return "MGBoolean"; }
    static std::string byNameElementClass() { return "MGLong"; }
};

RT_REGISTER(FuzzReplyChild)
RT_REGISTER(FuzzReplyModel, RT_CLASS_OP("childrenElementClass", &FuzzReplyModel::childrenElementClass),
            RT_CLASS_OP("flagsElementClass", &FuzzReplyModel::flagsElementClass),
            RT_CLASS_OP("byNameElementClass", &FuzzReplyModel::byNameElementClass))

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The operation asks the reply cache, which lives in the device folder: a throw-away one.
    static std::string folder = (std::filesystem::temp_directory_path() / "rpc_reply_fuzz_device").string();
    DeviceFolder::setPath(folder);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Value url = Value::url("https://gw.example/mgw.htm");
    static const auto response =
        NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(url, 200, "HTTP/1.1", {});
    struct Target {
        const char* returnType;
        const char* elementClass;
    } targets[] = {{"@\"TSCENTERDeviceDataReportResult\"", nullptr},
                   {"@\"FuzzReplyModel\"", nullptr},
                   {"@\"NSDictionary\"", "MGShort"},
                   {"@\"NSArray\"", "FuzzReplyChild"},
                   {"B", nullptr}};
    for (const auto& t : targets) {
        auto method = make<MGRpcMethod>();
        method->setOperationType(Value("fuzz.op"));
        method->setReturnType(Value(t.returnType));
        if (t.elementClass) method->setElementClass(NSClassFromString(t.elementClass));
        auto op = MGRpcOperation::operationWithURLMethodParams(url, method, A({1}));
        op->processReply(response, Value::data(data, size));
        Value error = op->error(), result = op->resultObject();
        if (!error.isNil()) {
            if (error.domain() != MGRpcErrorDomain || !result.isNil()) std::abort();
            continue;
        }
        if (result.isNil()) continue;
        if (std::string(t.returnType) == "@\"FuzzReplyModel\"" && !result.as<FuzzReplyModel>()) std::abort();
        if (std::string(t.returnType) == "B" && !result.as<MGBoolean>()) std::abort();
        (void)MGJsonEncoder::encoder()->encodeObject(result);
    }
    return 0;
}
