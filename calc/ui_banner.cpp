/*
 * Prints the opening lines of a run; the build's word size picks the calculator's program name,
 * and the shared function writes the text around name and title.
 */
#include "calc/ui_banner.h"

#include "platform/sys_types.h"

#if VX_64BIT
#define VX_PROGRAM_NAME "vxn64"
#else
#define VX_PROGRAM_NAME "vxn"
#endif

void ui_print_banner(FILE* stream) {
  ui_print_program_banner(stream, VX_PROGRAM_NAME, "mathematical constants calculator");
}

void ui_print_program_banner(FILE* stream, const char* program, const char* title) {
  std::fprintf(stream, "%s 4.00, %s. Copyright (c) 2026 The vxn developers\n", program, title);
  std::fputs("Contact: vxn-developers@example.org\n", stream);
}
