// ApplicationStartup: the application's class-load steps, in their fixed
// order: what main() registers before the application loop runs them, kept
// here so that tests meet the wiring the application itself has.
//
// Main thread (before the application loop).
#pragma once

#include "platform/runtime/StartupSequence.h"

namespace ApplicationStartup {

void addSteps(StartupSequence& sequence);

}  // namespace ApplicationStartup
