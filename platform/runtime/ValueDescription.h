// The description form of arrays and dictionaries as a hook point, so that a
// component may replace how containers describe themselves process-wide (a
// category that overrides the logging description does exactly that).
//
// The base is the platform form documented at Value::description(), nested
// containers included. A replacement receives the container (an array or a
// dictionary; sets keep the base form) and gives its text; elements it
// formats with "%@" go through Value::description() and so through the
// replacement again.
// Any thread; install at start-up.
#pragma once

#include <string>

#include "platform/runtime/HookPoint.h"
#include "platform/runtime/Value.h"

HookPoint<std::string(const Value&)>& ContainerDescriptionHook();

// The platform form of a container and everything in it, bypassing the hook.
std::string ContainerBaseDescription(const Value& container);

// A box's struct as the platform writes it without its label: "{3, 4}" for
// a point, "{{1, 2}, {3, 4}}" for a rectangle; "" for anything else.
std::string BoxedStructText(const Value& box);
