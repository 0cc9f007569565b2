// Terminal tests that decide between console and file output.
#pragma once

#include <cstdio>

int ui_stdout_is_tty();
int ui_is_tty(std::FILE* stream);

// Nonzero for a stream that is not standard output and not a terminal
// (a file or a pipe); standard output itself never counts, wherever it
// goes.
int ui_is_redirected_file(std::FILE* stream);

void ui_newline(std::FILE* stream);
void ui_newline_if_tty();
