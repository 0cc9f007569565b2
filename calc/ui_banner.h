// The two lines that open every run of either program.
#pragma once

#include <cstdio>

// The calculator's banner.
void ui_print_banner(FILE* stream);

// A program's banner: its file name and what it is, then the notice and
// the contact line that both programs share.
void ui_print_program_banner(FILE* stream, const char* program, const char* title);
