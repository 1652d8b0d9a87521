/*
 * Builds the RPC exception through one constructor, which the factory and the static raise share.
 */
#include "rpc/MGRpcException.h"

// Only the reason's type is tested, so an empty string is kept as it is.
MGRpcException::MGRpcException(std::string name, Value reason, Value userInfo, int32_t code)
    : NSException(std::move(name), reason.isString() ? std::move(reason) : Value("发生未知错误"), std::move(userInfo)),
      code_(code) {}

MGRpcException MGRpcException::exceptionWithNameReasonUserInfoCode(std::string name, Value reason, Value userInfo,
                                                                   int32_t code) {
    return MGRpcException(std::move(name), std::move(reason), std::move(userInfo), code);
}

// Goes through the override of raise(), which throws *this with its full type, so handlers can
// read code().
void MGRpcException::raise(int32_t code, const std::string& message, const Value& userInfo) {
    MGRpcException(kName, Value(message), userInfo, code).raise();
}
