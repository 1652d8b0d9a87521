#include "platform/ui/UIScene.h"

RT_REGISTER(UIScene);
