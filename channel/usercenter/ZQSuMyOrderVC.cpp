#include "channel/usercenter/ZQSuMyOrderVC.h"

RT_REGISTER(ZQSuMyOrderVC);
