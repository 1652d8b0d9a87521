#include "channel/usercenter/community/ZQEmoji.h"

RT_REGISTER(ZQEmoji);
