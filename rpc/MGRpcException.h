// MGRpcException: what the RPC client's synchronous call raises on every
// failure: the platform exception named "MGRpcException" with the error's
// code (a client code 0-4 or the gateway's result status), its description
// as the reason and its user info plus the failed operation under
// "operation". Immutable; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/NSException.h"

class MGRpcException : public NSException {
public:
    static constexpr const char* kName = "MGRpcException";

    MGRpcException(std::string name, Value reason, Value userInfo, int32_t code);

    // A missing reason becomes "发生未知错误".
    static MGRpcException exceptionWithNameReasonUserInfoCode(std::string name, Value reason, Value userInfo,
                                                              int32_t code);
    [[noreturn]] static void raise(int32_t code, const std::string& message, const Value& userInfo = {});

    int32_t code() const { return code_; }
    void setCode(int32_t code) { code_ = code; }

    [[noreturn]] void raise() const override { throw *this; }

private:
    int32_t code_ = 0;
};
