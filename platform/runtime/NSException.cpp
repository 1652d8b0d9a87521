/*
 * Builds exceptions, dropping a reason or user info of the wrong kind, and throws them as copies.
 */
#include "platform/runtime/NSException.h"

NSException::NSException(std::string name, Value reason, Value userInfo)
    : name_(std::move(name)),
      reason_(reason.isString() ? std::move(reason) : Value()),
      userInfo_(userInfo.isDictionary() ? std::move(userInfo) : Value()) {
    what_ = name_ + ": " + description();
}

void NSException::raise(std::string name, std::string reason) { NSException(std::move(name), reason).raise(); }

std::string NSException::description() const { return reason_.str(); }

// Copies by the static type, so a subclass must override this to arrive as itself.
void NSException::raise() const { throw *this; }
