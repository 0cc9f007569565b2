#include "reader/rd_main.h"

#include <cstdio>

int rd_main(int, char**) {
  std::printf("\nvxr: the reader starts here.\n");
  return 0;
}
