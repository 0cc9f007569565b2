// Committed address ranges kept after their blocks were freed, so that
// the next large block placed there finds its pages already present: each
// FFT product otherwise faulted in tens of megabytes anew. Pool bytes are
// not resident bytes; resident plus pool never exceeds the memory limit
// nor the peak of resident bytes.
#pragma once

#include <cstdint>

#include "platform/mem_manager.h"

// Takes a freed block's committed range; false when it had to be given
// back at once and that failed.
bool mem_pool_put(UIndex address, UIndex n);
// The top n bytes of the best-fitting pooled range, writable again;
// 0 when no range fits.
UIndex mem_pool_take(UIndex n);
bool mem_pool_fits(UIndex n);
// Gives back pooled ranges until resident plus pool plus extra fits
// under the limit.
void mem_pool_trim(UIndex extra);
// Gives every pooled range back to the reservation; false when one could
// not be.
bool mem_pool_drain();
// Adds a temporary free-range entry per pooled range: their address space
// can be had without evicting anything. Returns whether one was added.
bool mem_pool_add_temps();
