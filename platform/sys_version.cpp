/*
 * Answers the old-system test with a constant 0, in 32-bit builds only.
 */
#include "platform/sys_version.h"

#if !VX_64BIT
int sys_is_win9x() { return 0; }
#endif
