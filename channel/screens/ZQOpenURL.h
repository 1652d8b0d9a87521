// ZQOpenURL: how the channel screens hand an address to another application
// (the box app, the system browser). Only http(s) addresses and the box
// app's own scheme (the route table's "tavoBox://") leave the SDK; anything
// else is dropped. Log lines name the address without its query, which may
// carry user names and signs.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

namespace ZQOpenURL {
// True for an http(s) address with a host or one of the box app's scheme.
bool isAllowed(const Value& url);
// The address without its query and fragment, for log lines.
std::string withoutQuery(const std::string& url);
// Opens an allowed address with the application; `who` names the caller in
// the log line of a dropped or unopened one. True when it was opened.
bool openInSystem(const Value& url, const char* who);
}  // namespace ZQOpenURL
