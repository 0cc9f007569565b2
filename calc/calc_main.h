// The calculator's main routine.
#pragma once

int calc_main(int argc, char** argv);
