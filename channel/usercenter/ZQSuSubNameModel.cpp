#include "channel/usercenter/ZQSuSubNameModel.h"

RT_REGISTER(ZQSuSubNameModel);
