/*
 * Enters the start-up settings record, otherwise defined in its header, in the runtime.
 */
#include "aggregator/ZEZIVeltoSDKInitConfigure.h"

RT_REGISTER(ZEZIVeltoSDKInitConfigure);
RT_CLASS_DEFINED(ZEZIVeltoSDKInitConfigure)
