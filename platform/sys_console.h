// Console services: visible rows and single keys.
#pragma once

#include "platform/sys_types.h"

// Visible rows of the terminal of standard output, at least 25; 25 when
// standard output is no terminal.
Index sys_console_rows();

// One character (0-255) from the terminal of standard input without line
// input or echo, Enter arriving as 13; the terminal's mode is restored
// afterwards, also when a signal ends the process during the wait.
// Standard output is flushed first. Returns 0 on any failure, including
// input that is no terminal or has ended: a caller waiting for a certain
// key must stop waiting on 0, since the next call fails the same way.
int sys_console_getkey();
