/*
 * Holds only the runtime registration and definition of the emoji object.
 */
#include "channel/usercenter/community/ZQEmoji.h"

RT_REGISTER(ZQEmoji);
RT_CLASS_DEFINED(ZQEmoji)
