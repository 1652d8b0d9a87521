/*
 * Enters the share request record, otherwise defined in its header, in the runtime.
 */
#include "aggregator/ZEZIVeltoSDKShareInfo.h"

RT_REGISTER(ZEZIVeltoSDKShareInfo);
RT_CLASS_DEFINED(ZEZIVeltoSDKShareInfo)
