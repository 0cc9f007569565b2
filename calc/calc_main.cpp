#include "calc/calc_main.h"

#include <cstdio>

int calc_main(int, char**) {
  std::printf("\nvxn: the calculator starts here.\n");
  return 0;
}
