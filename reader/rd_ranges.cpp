#include "reader/rd_ranges.h"

#include <algorithm>

#include "calc/out_decimal.h"
#include "calc/util_format.h"

namespace {

using std::int64_t;

const char* plural(int64_t n) { return n == 1 ? "" : "s"; }

// The writer's layout with every absent field filled in.
struct Listing {
  std::FILE* stream;
  const MpNumber* x;
  FancyLayout layout;
  bool ok;
};

// Of the layout's flags only those that a layout text sets: the file's
// record, which passes the CRC as stored, could hold the writer's own
// FANCY_NO_INTEGER and list the digits without their integer part.
Listing open_listing(std::FILE* stream, const MpNumber* x, const FancyLayout* layout) {
  Listing l{stream, x, out_layout_with_defaults(layout), true};
  l.layout.flags = (l.layout.flags & (FANCY_RAW | FANCY_INDENT)) | OUT_ZERO_FILL;
  return l;
}

// count is cut to the digits there are before it narrows to an Index.
void write_digits(Listing* l, int64_t skip, int64_t count) {
  const int64_t avail = rd_available_digits(l->x);
  count = std::max<int64_t>(std::min(count, avail - skip), 0);
  const FancyLayout& f = l->layout;
  if (out_write_decimal(l->stream, l->x, static_cast<Index>(skip), static_cast<Index>(count), f.dpc,
                        f.dpr, f.dpb, f.bs, f.dc, f.flags) != 0) {
    l->ok = false;
  }
}

int close_listing(Listing* l) {
  if (std::fflush(l->stream) != 0 || std::ferror(l->stream)) l->ok = false;
  return l->ok ? 0 : -1;
}

}  // namespace

void rd_normalize_ranges(RangeList* ranges) {
  const int64_t n = std::min<int64_t>(ranges->count, MAX_RANGES);
  if (n < 2) return;
  DigitRange sorted[MAX_RANGES];
  bool used[MAX_RANGES] = {};
  for (int64_t k = 0; k < n; ++k) {
    int64_t best = -1;
    for (int64_t i = 0; i < n; ++i) {
      if (!used[i] && (best < 0 || ranges->entries[i].start < ranges->entries[best].start)) best = i;
    }
    used[best] = true;
    sorted[k] = ranges->entries[best];
  }
  int64_t kept = 0;
  for (int64_t k = 0; k < n; ++k) {
    DigitRange* last = kept > 0 ? &ranges->entries[kept - 1] : nullptr;
    // start - 1 cannot overflow where end + 1 would: an end of RANGE_TO_END.
    if (last && sorted[k].start - 1 <= last->end) {
      last->end = std::max(last->end, sorted[k].end);
    } else {
      ranges->entries[kept++] = sorted[k];
    }
  }
  ranges->count = kept;
}

const char* rd_grouped_count(int64_t value) {
  static char buffer[UTIL_GROUPED_SIZE];
  return util_format_grouped(value, buffer);
}

const char* rd_grouped_start(int64_t value) {
  static char buffer[UTIL_GROUPED_SIZE];
  return util_format_grouped(value, buffer);
}

const char* rd_grouped_end(int64_t value) {
  static char buffer[UTIL_GROUPED_SIZE];
  return util_format_grouped(value, buffer);
}

int64_t rd_integer_digits(const MpNumber* x) {
  return std::max<int64_t>(mp_digit_count(x, MP_DIGITS_INTEGER), 1);
}

int64_t rd_available_digits(const MpNumber* x) {
  return int64_t(mp_digit_count(x, MP_DIGITS_PRECISION)) - rd_integer_digits(x);
}

int rd_list_all(std::FILE* stream, const MpNumber* x, const char* name, const FancyLayout* layout) {
  Listing l = open_listing(stream, x, layout);
  std::fprintf(stream, (l.layout.flags & FANCY_INDENT) ? "%s =\n\n" : "%s = ", name);
  write_digits(&l, 0, rd_available_digits(x));
  return close_listing(&l);
}

int rd_list_ranges(std::FILE* stream, const MpNumber* x, const char* name,
                   const RangeList* ranges, const FancyLayout* layout) {
  Listing l = open_listing(stream, x, layout);
  const int64_t avail = rd_available_digits(x);
  const int64_t n = std::min<int64_t>(ranges->count, MAX_RANGES);
  for (int64_t i = 0; i < n; ++i) {
    const DigitRange& r = ranges->entries[i];
    if (r.start <= avail) {
      const int64_t end = std::min(r.end, avail);
      const int64_t count = end - r.start + 1;
      std::fprintf(stream, "Listing %s digit%s of %s (%s - %s)\n\n", rd_grouped_count(count),
                   plural(count), name, rd_grouped_start(r.start), rd_grouped_end(end));
      write_digits(&l, r.start - 1, count);
    }
    if (i + 1 < n) std::fputs("\n", stream);
  }
  return close_listing(&l);
}

int rd_list_skip(std::FILE* stream, const MpNumber* x, const char* name, int64_t count,
                 int64_t step, const FancyLayout* layout) {
  Listing l = open_listing(stream, x, layout);
  std::fprintf(stream, "Listing %s, %s digit%s every %s digit%s\n\n", name, rd_grouped_count(count),
               plural(count), rd_grouped_start(step), plural(step));
  const int64_t avail = rd_available_digits(x);
  // Offsets in 64 bits: in the 32-bit build an offset plus the step can
  // pass 2^31 on a file of the 64-bit calculator.
  for (int64_t offset = 0; l.ok; offset += step) {
    write_digits(&l, offset, count);
    if (step <= 0 || offset >= avail - step) break;
    std::fputs("\n", stream);
  }
  return close_listing(&l);
}
