/*
 * Registers the sub-account row's class so the runtime can find it by name.
 */
#include "channel/screens/ZQSubViewCell.h"

RT_REGISTER(ZQSubViewCell);
RT_CLASS_DEFINED(ZQSubViewCell)
