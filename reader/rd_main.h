// The reader's main routine: checks a binary result file, reports the
// statistics it records and lists or rewrites its number.
#pragma once

// 0 when the run did what was asked (also usage, help and licence), 1
// after an error message.
int rd_main(int argc, char** argv);
