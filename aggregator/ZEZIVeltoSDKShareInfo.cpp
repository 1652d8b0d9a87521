#include "aggregator/ZEZIVeltoSDKShareInfo.h"

RT_REGISTER(ZEZIVeltoSDKShareInfo);
