/*
 * Gives the header's property-only model its runtime registration and class definition.
 */
#include "channel/usercenter/ZQSuSubNameModel.h"

RT_REGISTER(ZQSuSubNameModel);
RT_CLASS_DEFINED(ZQSuSubNameModel)
