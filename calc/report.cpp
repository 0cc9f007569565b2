/*
 * Turns a machine description and a computation's results into report lines. report_print_finished
 * calls report_print_stats once for each group of lines; that function tests one flag bit after
 * another and hands the longer lines to the print_ helpers, which write through emit. Wall times
 * are divided by job->ticks to get seconds. Helpers that return const char* may hand out a static
 * buffer, so a result must be used or copied before the next call.
 */
#include "calc/report.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "arith/train_data.h"
#include "calc/opt_options.h"
#include "calc/util_format.h"
#include "platform/sys_cpu_clock.h"
#include "platform/sys_time.h"

// The position counts: RANGES in method_label_index holds indexes into this table, so an entry
// added in the middle shifts the labels of the methods after it.
const char* const METHOD_LABELS[METHOD_LABEL_COUNT] = {
    "PI",
    "EXP",
    "SQRT",
    "PHI",
    "LN",
    "ZETA",
    "CATALAN",
    "Brent-McMillan",
    "Chudnovsky",
    "Ramanujan",
    "Arctangent formula (Machin)",
    "Arctangent formula (Stormer)",
    "AGM (C.Bloodworth)",
    "AGM (T.Ooura)",
    "Brent-Salamin AGM",
    "Borwein quartic",
    "BBP (Bailey-Borwein-Plouffe)",
    "A.Lupas",
    "BBP (G.Huvent)",
    "Amdeberhan-Zeilberger",
    "Amdeberhan-Zeilberger (alternate)",
    "Arctanh formula",
    "Arctanh formula (alternate)",
    "Newton's iteration",
    "Newton's iteration (alternate)",
    "Series SUM 1/n!",
    "Series 1/SUM (-1)^n/n!",
};

const char* const CONSTANT_NAMES[8] = {"Pi", "e", "Sqrt", "Phi", "Ln", "Zeta", "Catalan", "Gamma"};

const char* const COUNT_WORDS[13] = {"no",    "single", "dual", "three", "quad",   "five",  "six",
                                     "seven", "eight",  "nine", "ten",   "eleven", "twelve"};

namespace {

constexpr int LINE_SIZE = 256;
constexpr double TWO_POW_10 = 1024.0;
constexpr double TWO_POW_20 = 1048576.0;
constexpr double TWO_POW_30 = 1073741824.0;

#if VX_64BIT
using WholeSeconds = uint64_t;
#define PRI_WHOLE PRIu64
// The first value too large for the integer type. Converting a double outside that type's range is
// undefined, so report_format_duration tests against this before it casts.
constexpr double WHOLE_SECONDS_LIMIT = 18446744073709551616.0;  // 2^64
#else
using WholeSeconds = uint32_t;
#define PRI_WHOLE PRIu32
constexpr double WHOLE_SECONDS_LIMIT = 4294967296.0;  // 2^32
#endif

// One line (or part of one) through a bounded buffer, decimals rounded to
// nearest.
void emit(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text past 255 characters is cut, a closing newline included, so text of unbounded length must
// not go through here. The built line goes out with fputs, which does not read a percent sign in
// it as a format.
void emit(std::FILE* stream, const char* format, ...) {
  char line[LINE_SIZE];
  va_list args;
  va_start(args, format);
  util_vformat_nearest(line, sizeof line, format, args);
  va_end(args);
  std::fputs(line, stream);
}

// Neither 0 nor a NaN.
bool is_set(double value) { return value != 0.0 && !std::isnan(value); }

// Index into METHOD_LABELS, or -1 when the pair has no entry.
int method_label_index(int32_t kind, int32_t method) {
  struct Range {
    int first;
    int methods;
  };
  // One row for each kind, in the order of CONSTANT_NAMES: the first label's index and the number
  // of methods. A count of 0 marks a kind with a single label, for which the method is ignored.
  // Kind 6 with method 1 gives 17 + 1 = 18, "BBP (G.Huvent)".
  static const Range RANGES[8] = {{8, 9},  {25, 2}, {23, 2}, {23, 2},
                                  {21, 2}, {19, 2}, {17, 2}, {7, 0}};
  if (kind < 0 || kind > CONST_GAMMA) return -1;
  const Range& r = RANGES[kind];
  if (r.methods == 0) return r.first;
  if (method < 0 || method >= r.methods) return -1;
  return r.first + method;
}

// The values index the LABELS arrays in print_count and print_series_time, so the order must stay
// the same in all three places.
enum CountWording { COUNT_ITERATIONS, COUNT_TERMS, COUNT_SERIES };

// The first test rests on the order of the PI_ constants: every method from PI_AGM1 to PI_BORWEIN
// counts iterations. A pair that no test names falls through to a series.
CountWording count_wording(int32_t kind, int32_t method) {
  if (kind == CONST_PI && method >= PI_AGM1 && method <= PI_BORWEIN) return COUNT_ITERATIONS;
  if (kind == CONST_PI && (method == PI_MACHIN || method == PI_STORMER || method == PI_BBP))
    return COUNT_TERMS;
  if (kind == CONST_LN || (kind == CONST_CATALAN && method == 1)) return COUNT_TERMS;
  return COUNT_SERIES;
}

// Finishes a line begun by the caller, so every branch must end it. The largest unit that gives at
// least 1 is used: 1536 bytes add " (1.50 KB)", while 1000 bytes add only the newline.
void print_unit_tail(std::FILE* stream, uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (b >= TWO_POW_30) {
    emit(stream, " (%.2f GB)\n", b / TWO_POW_30);
  } else if (b >= TWO_POW_20) {
    emit(stream, " (%.2f MB)\n", b / TWO_POW_20);
  } else if (b >= TWO_POW_10) {
    emit(stream, " (%.2f KB)\n", b / TWO_POW_10);
  } else {
    std::fputs("\n", stream);
  }
}

// The C library's calendar text ("Thu Dec 17 05:46:25 2026\n"), or
// "unknown\n" for a time it cannot break down.
void print_started(std::FILE* stream, int64_t start_time) {
  char text[64];
  const bool known = sys_local_time_text(start_time, text, sizeof text);
  emit(stream, "Started : %s", known ? text : "unknown\n");
}

void print_computation(std::FILE* stream, const Computation* job) {
  char name[REPORT_NAME_SIZE];
  report_constant_name(job->kind, job->argument, job->flags, name);
  // The integer digits are taken off: 1001 digits with 1 before the point print as 1,000. The
  // subtraction is unsigned, so odd values from a file wrap instead of overflowing a signed type.
  const int64_t requested = static_cast<int64_t>(job->digits - uint64_t(int64_t(job->int_digits)));
  emit(stream, "Computation of %s to %s digit%s\n", name, report_grouped(requested),
       requested == 1 ? "" : "s");
}

void print_count(std::FILE* stream, const Computation* job) {
  static const char* const LABELS[3] = {"Number of iterations", "Number of terms", "Series size"};
  emit(stream, "%s : %" PRId64 "  (%s digits)\n", LABELS[count_wording(job->kind, job->method)],
       static_cast<int64_t>(job->count), report_grouped(static_cast<int64_t>(job->shown_digits)));
}

void print_series_time(std::FILE* stream, const Computation* job) {
  static const char* const LABELS[3] = {"Total iteration time", "Time processing terms",
                                        "Series processing time"};
  emit(stream, "%s : %.2f\n", LABELS[count_wording(job->kind, job->method)],
       job->series_time / job->ticks);
}

void print_total_time(std::FILE* stream, const Computation* job) {
  const double t = job->total_time / job->ticks;
  emit(stream, "Total time : %.2f seconds", t);
  // From one minute on, the time is repeated in larger units: 90 seconds gives "90.00 seconds (1
  // min, 30.00 secs)".
  if (t >= 60.0) {
    char duration[REPORT_DURATION_SIZE];
    emit(stream, " (%s)\n", report_format_duration(t, duration));
  } else {
    std::fputs("\n", stream);
  }
}

// Left out when the total time gives no base to divide by.
void print_utilization(std::FILE* stream, const Computation* job) {
  const double total = job->total_time / job->ticks;
  const double busy = (job->kernel_time + job->user_time) / 1e7;
  const double percent = busy / total * 100.0;
  // Written as a negated test so that a NaN total also leaves; the finite test catches processor
  // times that are not numbers.
  if (!(total > 0.0) || !std::isfinite(percent)) return;
  emit(stream, "Processor utilization : %.2f%%\n", percent);
}

void print_speed(std::FILE* stream, int32_t mhz) {
#if !VX_64BIT
  if (mhz < 1000) {
    emit(stream, "o Processor speed measured at %u MHz\n",
         sys_cpu_nominal_mhz(static_cast<unsigned>(mhz)));
    return;
  }
#endif
  int32_t ghz = 0;
  int32_t hundredths = 0;
  report_mhz_to_ghz(mhz, &ghz, &hundredths);
  emit(stream, "o Processor speed measured at %d.%02d GHz\n", ghz, hundredths);
}

void print_memory_available(std::FILE* stream, uint64_t memory) {
  const double m = static_cast<double>(memory);
  if (m >= TWO_POW_30) {
    emit(stream, "o %.1f GB", m / TWO_POW_30);
  } else if (m >= TWO_POW_20) {
    emit(stream, "o %.1f MB", m / TWO_POW_20);
  } else if (m >= TWO_POW_10) {
    emit(stream, "o %.1f KB", m / TWO_POW_10);
  } else {
    emit(stream, "o %.0f bytes", m);
  }
  std::fputs(" of memory available\n", stream);
}

}  // namespace

void report_print_sysinfo(std::FILE* stream, const SystemInfo* info, const char* name) {
  // Written as it is: a name read from a file may be longer than a line
  // buffer.
  if (name && name[0] != '\0') {
    std::fputs("o ", stream);
    std::fputs(name, stream);
    std::fputs(" detected\n", stream);
  }
  // A clock below zero can only come from a damaged file; it has no
  // sensible reading, like a clock that was not measured.
  if (info->mhz > 0) print_speed(stream, info->mhz);
  char topology[REPORT_TOPOLOGY_SIZE];
  emit(stream, "o %s\n",
       report_describe_topology(topology, info->packages, info->cores, info->threads));
  if (info->memory != 0) print_memory_available(stream, info->memory);
  if (info->flags & TRAIN_BUILTIN) {
    std::fputs("o Using default training data\n", stream);
  } else if (info->flags & TRAIN_CUSTOM) {
    std::fputs("o Using custom training data\n", stream);
  }
}

// The flags choose lines but cannot reorder them. Several lines also depend on the value itself,
// so a requested line can be missing: a count, disk size or checksum of 0, or an init or final
// time of 0 or NaN.
void report_print_stats(std::FILE* stream, const Computation* job, uint32_t flags) {
  if (flags & REPORT_COMPUTATION) print_computation(stream, job);
  if (flags & REPORT_METHOD)
    emit(stream, "Method used : %s\n", report_method_label(job->kind, job->method));
  if (flags & REPORT_STARTED) print_started(stream, job->start_time);
  if ((flags & REPORT_COUNT) && job->count != 0) print_count(stream, job);
  if ((flags & REPORT_INIT_TIME) && is_set(job->init_time))
    emit(stream, "Initialization time : %.2f\n", job->init_time / job->ticks);
  // Tied to the count, not to series_time, so a series too quick to measure still prints 0.00.
  if ((flags & REPORT_SERIES_TIME) && job->count != 0) print_series_time(stream, job);
  if ((flags & REPORT_FINAL_TIME) && is_set(job->final_time))
    emit(stream, "Final value time : %.2f\n", job->final_time / job->ticks);
  if (flags & REPORT_TOTAL_TIME) print_total_time(stream, job);
  if (flags & REPORT_MEMORY) {
    emit(stream, "Total memory used : %s", report_grouped(static_cast<int64_t>(job->memory)));
    print_unit_tail(stream, job->memory);
  }
  if ((flags & REPORT_DISK) && job->disk != 0) {
    emit(stream, "Total disk space used : %s", report_grouped(static_cast<int64_t>(job->disk)));
    print_unit_tail(stream, job->disk);
  }
  if ((flags & REPORT_SWAPPING) && job->disk != 0) {
    emit(stream, "Time spent swapping : %.2f (%.2f reading, %.2f writing)\n",
         (job->swap_read + job->swap_write) / job->ticks, job->swap_read / job->ticks,
         job->swap_write / job->ticks);
  }
  if ((flags & REPORT_UTILIZATION) && is_set(job->user_time)) print_utilization(stream, job);
  if ((flags & REPORT_CHECKSUM) && job->checksum != 0)
    emit(stream, "Checksum : %08x\n", job->checksum);
  // Tested last, so the empty line closes whatever group was asked for; report_print_finished
  // relies on this.
  if (flags & REPORT_NEWLINE) std::fputs("\n", stream);
}

const char* report_method_label(int32_t kind, int32_t method) {
  const int i = method_label_index(kind, method);
  return i < 0 ? "Unknown method" : METHOD_LABELS[i];
}

char* report_constant_name(int32_t kind, uint64_t argument, int32_t flags, char* buffer) {
  const char* inverse = (flags & FLAG_INVERSE) ? "1/" : "";
  const char* square = (flags & FLAG_SQUARE) ? "^2" : "";
  const char* name = kind >= 0 && kind <= CONST_GAMMA ? CONSTANT_NAMES[kind] : "Unknown";
  // Only these three kinds show an argument. Sqrt with argument 2 and FLAG_INVERSE gives
  // "1/Sqrt(2)"; for Pi the argument is ignored.
  if (kind == CONST_SQRT || kind == CONST_LN || kind == CONST_ZETA) {
    if (argument != 0) {
      util_format_nearest(buffer, REPORT_NAME_SIZE, "%s%s(%" PRId64 ")%s", inverse, name,
                          static_cast<int64_t>(argument), square);
    } else {
      util_format_nearest(buffer, REPORT_NAME_SIZE, "%s%s(n)%s", inverse, name, square);
    }
  } else {
    util_format_nearest(buffer, REPORT_NAME_SIZE, "%s%s%s", inverse, name, square);
  }
  return buffer;
}

char* report_format_duration(double seconds, char* buffer) {
  // Written as a negation so that a NaN, for which both comparisons are false, lands here too and
  // never reaches the cast.
  if (!(seconds >= 0.0 && seconds < WHOLE_SECONDS_LIMIT)) {
    util_format_nearest(buffer, REPORT_DURATION_SIZE, "%g secs", seconds);
    return buffer;
  }
  // The cast drops the fraction, which comes back at the end from the double. 93784.5 seconds
  // splits into 1 day (86400), 2 hours (7200) and 3 minutes (180); written is then 93780 and the
  // text is "1 day, 2 hours, 3 mins, 4.50 secs".
  WholeSeconds s = static_cast<WholeSeconds>(seconds);
  double written = 0.0;
  std::size_t n = 0;
  if (s >= 86400) {
    const WholeSeconds d = s / 86400;
    // The call returns at most one less than the size passed, so n stays inside the buffer and the
    // size left is never 0 or wrapped.
    n += util_format_nearest(buffer + n, REPORT_DURATION_SIZE - n, "%" PRI_WHOLE " day%s, ", d,
                             d == 1 ? "" : "s");
    s -= 86400 * d;
    written += 86400.0 * static_cast<double>(d);
  }
  if (s >= 3600) {
    const WholeSeconds h = s / 3600;
    n += util_format_nearest(buffer + n, REPORT_DURATION_SIZE - n, "%" PRI_WHOLE " hour%s, ", h,
                             h == 1 ? "" : "s");
    s %= 3600;
    written += 3600.0 * static_cast<double>(h);
  }
  if (s >= 60) {
    const WholeSeconds m = s / 60;
    n += util_format_nearest(buffer + n, REPORT_DURATION_SIZE - n, "%" PRI_WHOLE " min%s, ", m,
                             m == 1 ? "" : "s");
    written += 60.0 * static_cast<double>(m);
  }
  util_format_nearest(buffer + n, REPORT_DURATION_SIZE - n, "%.2f secs", seconds - written);
  return buffer;
}

const char* report_grouped(int64_t value) {
  // One line can hold only one grouped number: a second call would overwrite the first before emit
  // copies it.
  static char buffer[UTIL_GROUPED_SIZE];
  return util_format_grouped(value, buffer);
}

const char* report_count_word(int32_t n) {
  static char buffer[16];
  if (n >= 0 && n <= 12) return COUNT_WORDS[n];
  util_format_nearest(buffer, sizeof buffer, "%d", n);
  return buffer;
}

const char* report_processor_words(int32_t n) {
  // A buffer of its own, so that one format can take this text and that of report_cores_words
  // together. Both build on report_count_word and copy its result before they return.
  static char buffer[32];
  util_format_nearest(buffer, sizeof buffer, "%s processor", report_count_word(n));
  return buffer;
}

const char* report_cores_words(int32_t n) {
  static char buffer[32];
  util_format_nearest(buffer, sizeof buffer, "%s cores", report_count_word(n));
  return buffer;
}

char* report_describe_topology(char* buffer, int32_t packages, int32_t cores, int32_t threads) {
  // Three yes-or-no answers as bits: 4 for several packages, 2 for threads, 1 for cores. A count
  // of 0 or below reads as one. Packages 2, cores 4 and threads 1 give 5: "Dual processors, each
  // with quad cores".
  const int index = (packages > 1 ? 4 : 0) + (threads > 1 ? 2 : 0) + (cores > 1 ? 1 : 0);
  const std::size_t size = REPORT_TOPOLOGY_SIZE;
  switch (index) {
    case 0:
      util_format_nearest(buffer, size, "Single processor system");
      break;
    case 1:
      util_format_nearest(buffer, size, "Single processor with %s", report_cores_words(cores));
      break;
    case 2:
      util_format_nearest(buffer, size, "Single processor with symmetric multithreading");
      break;
    case 3:
      util_format_nearest(buffer, size, "Single processor with %s and symmetric multithreading",
                          report_cores_words(cores));
      break;
    case 4:
      util_format_nearest(buffer, size, "%s system", report_processor_words(packages));
      break;
    case 5:
      util_format_nearest(buffer, size, "%ss, each with %s", report_processor_words(packages),
                          report_cores_words(cores));
      break;
    case 6:
      util_format_nearest(buffer, size, "%ss, each with symmetric multithreading",
                          report_processor_words(packages));
      break;
    default:
      util_format_nearest(buffer, size, "%ss, each with %s and symmetric multithreading",
                          report_processor_words(packages), report_cores_words(cores));
      break;
  }
  buffer[0] = static_cast<char>(util_to_upper(static_cast<unsigned char>(buffer[0])));
  return buffer;
}

void report_mhz_to_ghz(int32_t mhz, int32_t* ghz, int32_t* hundredths) {
  // Works in units of ten MHz: 2992 gives 299, which becomes 300 and so 3.00 GHz; 2810 gives 281
  // and then 2.80; 2450 keeps 2.45.
  int32_t t = mhz / 10;
  if (t % 10 == 9) {
    ++t;
  } else if (t % 10 == 1) {
    --t;
  }
  *ghz = t / 100;
  *hundredths = t % 100;
}

bool report_has_phase_lines(const Computation* job) {
  return job->count != 0 || job->init_time != 0 || job->series_time != 0 || job->final_time != 0;
}

void report_print_finished(std::FILE* stream, const Computation* job) {
  report_print_stats(stream, job, REPORT_HEADER_LINES);
  // The phase group ends with its own empty line, so it is skipped as a whole when there is
  // nothing to show; otherwise two empty lines would follow one another.
  if (report_has_phase_lines(job)) report_print_stats(stream, job, REPORT_PHASE_LINES);
  report_print_stats(stream, job, REPORT_TOTAL_LINES);
  if (job->disk != 0) {
    // A call of its own: in one call with the disk lines, the empty line would come after them.
    report_print_stats(stream, job, REPORT_NEWLINE);
    report_print_stats(stream, job, REPORT_DISK_LINES);
  }
}
