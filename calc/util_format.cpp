/*
 * Turns numbers into report text. The formatting calls meet in util_vformat_nearest, which puts
 * the caller's rounding mode back after printing, so a computation under way goes on as before.
 */
#include "calc/util_format.h"

#include <cfenv>
#include <cstdarg>
#include <cstdio>

std::size_t util_format_nearest(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::size_t n = util_vformat_nearest(buffer, size, format, args);
  va_end(args);
  return n;
}

std::size_t util_vformat_nearest(char* buffer, std::size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  const int mode = std::fegetround();
  // Under rounding toward zero, 2.999 printed with two decimals would read 2.99 instead of 3.00.
  std::fesetround(FE_TONEAREST);
  const int n = std::vsnprintf(buffer, size, format, args);
  std::fesetround(mode);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // For cut text this is the length kept, not the length wanted, so callers can add it to their
  // offset.
  return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

char* util_format_grouped(std::int64_t value, char* buffer) {
  // The magnitude as unsigned, so that the most negative value has one.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char reversed[UTIL_GROUPED_SIZE];
  int n = 0;
  int digits = 0;
  do {
    // Digits come out lowest first: 1234 is stored as "432,1" and then copied backwards.
    if (digits > 0 && digits % 3 == 0) reversed[n++] = ',';
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++digits;
  } while (magnitude != 0);
  char* p = buffer;
  if (value < 0) *p++ = '-';
  while (n > 0) *p++ = reversed[--n];
  *p = '\0';
  return buffer;
}

int util_to_upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
