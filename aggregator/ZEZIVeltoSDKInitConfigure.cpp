#include "aggregator/ZEZIVeltoSDKInitConfigure.h"

RT_REGISTER(ZEZIVeltoSDKInitConfigure);
