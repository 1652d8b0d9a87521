// QuorinSDKForwarder: the aggregator's channel entry in this application. The
// aggregator's channel adapter calls whatever QuorinSDKEntry is installed; the
// application wires it to the channel SDK's entry QuorinSDK, which sits above
// the aggregator and so cannot install itself there. Each operation is handed
// to QuorinSDK unchanged.
//
// Main thread, as every QuorinSDKEntry operation.
#pragma once

#include "platform/runtime/StartupSequence.h"

namespace QuorinSDKForwarder {
// The start-up step "QuorinSDK entry": installs the forwarder as the
// aggregator's channel entry.
void addStartupStep(StartupSequence& sequence);
}  // namespace QuorinSDKForwarder
