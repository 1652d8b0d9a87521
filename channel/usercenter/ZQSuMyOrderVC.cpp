/*
 * Registers the page's class; its behaviour lies in the header's overrides.
 */
#include "channel/usercenter/ZQSuMyOrderVC.h"

RT_REGISTER(ZQSuMyOrderVC);
RT_CLASS_DEFINED(ZQSuMyOrderVC)
