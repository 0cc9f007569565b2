/*
 * Hands the process arguments and calc_main over to sys_main.
 */
#include "calc/calc_main.h"
#include "platform/sys_main.h"

int main(int argc, char** argv) { sys_main(argc, argv, calc_main); }
