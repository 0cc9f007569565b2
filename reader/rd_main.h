// The reader's main routine.
#pragma once

int rd_main(int argc, char** argv);
