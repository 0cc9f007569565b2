// Text helpers of the reports: decimals rounded to nearest whatever the
// computation's rounding mode, grouped integers, case folding.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// vsnprintf into a buffer of size bytes with the rounding mode switched to
// nearest for the call: the programs compute rounding toward zero, and the
// C library's conversions of doubles follow the mode. The text is cut to
// the buffer and always terminated. Returns the characters written.
std::size_t util_format_nearest(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::size_t util_vformat_nearest(char* buffer, std::size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Bytes a grouped signed 64-bit value needs, terminator included:
// "-9,223,372,036,854,775,808".
constexpr std::size_t UTIL_GROUPED_SIZE = 27;

// value in decimal with "," between groups of three digits and "-" in
// front of a negative value, into buffer (UTIL_GROUPED_SIZE bytes).
char* util_format_grouped(std::int64_t value, char* buffer);

// Folds "a" to "z" to upper case and leaves every other code alone.
int util_to_upper(int c);
