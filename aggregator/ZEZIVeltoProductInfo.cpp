/*
 * Registers the payment product record's class with the runtime.
 */
#include "aggregator/ZEZIVeltoProductInfo.h"

RT_REGISTER(ZEZIVeltoProductInfo);
RT_CLASS_DEFINED(ZEZIVeltoProductInfo)
