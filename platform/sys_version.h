// Operating-system version tests.
#pragma once

#include "platform/sys_types.h"

#if !VX_64BIT
// 1 on the old consumer systems that the 32-bit build refuses to run on;
// no system this build runs on is one of them.
int sys_is_win9x();
#endif
