#include "channel/screens/ZQSubViewCell.h"

RT_REGISTER(ZQSubViewCell);
