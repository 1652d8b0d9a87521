#include "aggregator/ZEZIVeltoProductInfo.h"

RT_REGISTER(ZEZIVeltoProductInfo);
