// The two lines that open every run of the calculator.
#pragma once

#include <cstdio>

void ui_print_banner(FILE* stream);
