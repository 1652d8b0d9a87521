/*
 * Registers UIScene with the runtime and supplies its class definition.
 */
#include "platform/ui/UIScene.h"

RT_REGISTER(UIScene);
RT_CLASS_DEFINED(UIScene)
