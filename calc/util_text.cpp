/*
 * Folds ASCII letters and walks name lists, stopping at the empty name that closes one.
 */
#include "calc/util_text.h"

#include <cstring>

int util_to_lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

const char* util_list_item(const char* names, Index n) {
  const char* p = names;
  for (Index i = 0; i < n; ++i) {
    if (*p == '\0') return nullptr;
    p += std::strlen(p) + 1;
  }
  return *p == '\0' ? nullptr : p;
}
