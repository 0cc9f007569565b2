#include "calc/ui_banner.h"

#include "platform/sys_types.h"

#if VX_64BIT
#define VX_PROGRAM_NAME "vxn64"
#else
#define VX_PROGRAM_NAME "vxn"
#endif

void ui_print_banner(FILE* stream) {
  std::fputs(VX_PROGRAM_NAME
             " 4.00, mathematical constants calculator."
             " Copyright (c) 2026 The vxn developers\n",
             stream);
  std::fputs("Contact: vxn-developers@example.org\n", stream);
}
