// NSException: the platform's exception object (a name, a reason and a user
// info dictionary), raised and caught as a C++ exception.
//
// Raising throws the object by its dynamic type (raise() is virtual), so a
// subclass that adds fields of its own (an RPC client's exception with a
// code) is caught as itself or as an NSException. Catch by const reference.
// The platform's own kinds of exception have their names below; a name is a
// plain text and any other name may be used.
//
// An exception is immutable once made; it may be read and rethrown on any
// thread.
#pragma once

#include <exception>
#include <string>

#include "platform/runtime/Value.h"

inline constexpr const char* NSGenericException = "NSGenericException";
inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSMallocException = "NSMallocException";
inline constexpr const char* NSRangeException = "NSRangeException";

class NSException : public std::exception {
public:
    // `reason` is a text or nil; `userInfo` a dictionary or nil (anything
    // else is kept as nil).
    explicit NSException(std::string name, Value reason = {}, Value userInfo = {});
    ~NSException() override = default;
    NSException(const NSException&) = default;
    NSException& operator=(const NSException&) = default;

    static NSException exceptionWithNameReasonUserInfo(std::string name, Value reason, Value userInfo) {
        return NSException(std::move(name), std::move(reason), std::move(userInfo));
    }
    // raise:format: with the text already formatted.
    [[noreturn]] static void raise(std::string name, std::string reason);

    const std::string& name() const { return name_; }
    Value reason() const { return reason_; }
    Value userInfo() const { return userInfo_; }
    // The reason's text ("" when there is none), as the platform describes an exception.
    std::string description() const;
    // "<name>: <reason>", for logs and test failures.
    const char* what() const noexcept override { return what_.c_str(); }

    // Throws this exception as its most derived type.
    [[noreturn]] virtual void raise() const;

private:
    std::string name_;
    Value reason_;
    Value userInfo_;
    std::string what_;
};
