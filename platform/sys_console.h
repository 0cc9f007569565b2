// Console services: visible rows and single keys.
#pragma once

#include "platform/sys_types.h"

// Visible rows of the terminal of standard output, at least 25; 25 when
// standard output is no terminal.
Index sys_console_rows();

// One character from standard input without line input or echo; 0 on
// any failure.
int sys_console_getkey();
