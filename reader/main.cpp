/*
 * Hands the command line to sys_main, with rd_main as the program body.
 */
#include "platform/sys_main.h"
#include "reader/rd_main.h"

int main(int argc, char** argv) { sys_main(argc, argv, rd_main); }
