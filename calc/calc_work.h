// The calculator's work once the command line stands: machine lines,
// saving the options, training and one computation with its output.
#pragma once

#include <cstdint>

#include "arith/train_data.h"
#include "calc/binfile_format.h"
#include "calc/opt_options.h"

// 0 when the work is done, 1 after an error message.
int calc_work(CalcOptions* opts, TrainData* train);

// Decimal digits of the integer part of the value (of its inverse under
// FLAG_INVERSE), at least 1.
int calc_integer_digits(Index kind, std::uint64_t argument, UIndex flags);

// The memory that the system lines show for a memory option.
UIndex calc_shown_memory(UIndex limit, UIndex total_virtual, UIndex avail_phys);
