// The words of a block, for tests and their child tools.
#pragma once

#include <cstdint>
#include <vector>

#include "arith/mp_access.h"

// Read window by window: a block in a swap file is never mapped whole.
inline std::vector<std::uint32_t> words_of_block(MemBlock* b, Index len, Index start) {
  std::vector<std::uint32_t> w;
  w.reserve(len);
  Index n;
  std::uint32_t* p = mem_access_window(b, len, start, 0, MP_WINDOW_WORDS, 0, &n);
  while (n > 0) {
    w.insert(w.end(), p, p + n);
    p = mem_next_window(b, p, len, start, static_cast<Index>(w.size()), MP_WINDOW_WORDS, 0, &n);
  }
  mem_release_words(b, p);
  return w;
}
