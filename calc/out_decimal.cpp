#include "calc/out_decimal.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "arith/mp_access.h"
#include "arith/mp_convert.h"
#include "platform/mem_manager.h"
#include "platform/sys_stream.h"

namespace {

using std::int64_t;
using std::uint32_t;

constexpr Index W = MP_WORD_DIGITS;
static_assert(MP_WORD_DIGITS == 9, "the word formatter writes nine digits");

// The integer part shows the top word and at most two words below it.
constexpr Index INTEGER_WORDS = 3;
constexpr Index INTEGER_TEXT_MAX = 28;
// Room in a row's line beyond its digits and blanks: an indentation or
// integer part with its point, "  : ", a 64-bit total and the line end.
constexpr Index LINE_EXTRA = 60;
constexpr Index RAW_PIECE_DIGITS = 128;
constexpr Index RAW_DIGIT_BUFFER = 135 + W;
constexpr Index RAW_LINE_BUFFER = INTEGER_TEXT_MAX + 1 + RAW_PIECE_DIGITS + 1;

struct DigitPairs {
  char text[200];
};

constexpr DigitPairs make_digit_pairs() {
  DigitPairs p{};
  for (int i = 0; i < 100; ++i) {
    p.text[2 * i] = static_cast<char>('0' + i / 10);
    p.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return p;
}

constexpr DigitPairs DIGIT_PAIRS = make_digit_pairs();

// Nine digits with leading zeros. The words of a partial read that were
// never filled may hold anything; those positions print as blanks, and
// reducing them keeps the table lookups in bounds.
inline void format_word9(uint32_t w, char* out) {
  if (w >= 1000000000u) w %= 1000000000u;
  const uint32_t top = w / 10000000u;
  uint32_t r = w - top * 10000000u;
  const uint32_t a = r / 100000u;
  r -= a * 100000u;
  const uint32_t b = r / 1000u;
  r -= b * 1000u;
  const uint32_t c = r / 10u;
  r -= c * 10u;
  std::memcpy(out, DIGIT_PAIRS.text + 2 * top, 2);
  std::memcpy(out + 2, DIGIT_PAIRS.text + 2 * a, 2);
  std::memcpy(out + 4, DIGIT_PAIRS.text + 2 * b, 2);
  std::memcpy(out + 6, DIGIT_PAIRS.text + 2 * c, 2);
  out[8] = static_cast<char>('0' + r);
}

uint32_t stored_word(const MpNumber* x, Index position) {
  return static_cast<uint32_t>(mem_get_word(x->block, x->start + position));
}

// "0" below 1; else the top word and up to two more, a word below the
// lowest stored one counting as 0.
Index integer_text(const MpNumber* x, char* out) {
  if (x->len == 0 || x->exponent < 0) {
    out[0] = '0';
    return 1;
  }
  Index n = mp_format_word(stored_word(x, x->len - 1), 1, out);
  for (Index k = 1; k <= x->exponent && k < INTEGER_WORDS; ++k) {
    const Index j = x->len - 1 - k;
    format_word9(j >= 0 ? stored_word(x, j) : 0, out + n);
    n += W;
  }
  return n;
}

// Fraction words from the top down, read window by window. Fraction word
// k has the power base^(-1-k), so it is stored at position
// len - 2 - exponent - k; positions at or above len are the zero words
// of a value below 1/base, positions below 0 are not stored.
struct DigitFeed {
  MemBlock* block;
  Index len;
  Index start;
  int64_t zeros;  // zero words still to come before the stored ones
  Index next;     // position of the next stored word; -1: none left
  uint32_t* window;
  Index window_low;
  char* digits;
  Index held;
  bool zero_fill;  // zero words follow the lowest stored word
};

int64_t top_fraction_position(const MpNumber* x) {
  return static_cast<int64_t>(x->len) - 2 - static_cast<int64_t>(x->exponent);
}

bool has_fraction_words(const MpNumber* x) { return x->len > 0 && top_fraction_position(x) >= 0; }

void feed_open(DigitFeed* f, const MpNumber* x, int64_t first_word, char* digits,
               UIndex flags) {
  f->block = x->block;
  f->zero_fill = (flags & OUT_ZERO_FILL) != 0;
  f->len = x->len;
  f->start = x->start;
  f->window = nullptr;
  f->window_low = 0;
  f->digits = digits;
  f->held = 0;
  const int64_t top = top_fraction_position(x);
  const int64_t last = static_cast<int64_t>(x->len) - 1;
  const int64_t leading_zeros = top > last ? top - last : 0;
  const int64_t first_stored = top > last ? last : top;
  if (first_word < leading_zeros) {
    f->zeros = leading_zeros - first_word;
    f->next = static_cast<Index>(first_stored);
    return;
  }
  f->zeros = 0;
  const int64_t next = first_stored - (first_word - leading_zeros);
  f->next = next < 0 ? -1 : static_cast<Index>(next);
}

void feed_close(DigitFeed* f) {
  if (f->window) mem_release_words(f->block, f->window);
  f->window = nullptr;
}

// Formats whole words until at least need digits are held or the stored
// words are used up.
void feed_fill(DigitFeed* f, Index need) {
  while (f->held < need && f->zeros > 0) {
    std::memset(f->digits + f->held, '0', W);
    f->held += W;
    --f->zeros;
  }
  while (f->held < need && f->next >= 0) {
    if (!f->window || f->next < f->window_low) {
      Index n = 0;
      f->window = f->window ? mem_next_window(f->block, f->window, f->len, f->start, f->next + 1,
                                              -MP_WINDOW_WORDS, 0, &n)
                            : mem_access_window(f->block, f->len, f->start, f->next + 1,
                                                -MP_WINDOW_WORDS, 0, &n);
      f->window_low = f->next + 1 - n;
    }
    const Index in_window = f->next - f->window_low + 1;
    const Index run = std::min(in_window, (need - f->held + W - 1) / W);
    const uint32_t* p = f->window + (f->next - f->window_low);
    char* out = f->digits + f->held;
    for (Index i = 0; i < run; ++i) format_word9(p[-i], out + W * i);
    f->held += W * run;
    f->next -= run;
  }
  while (f->held < need && f->zero_fill && f->next < 0) {
    std::memset(f->digits + f->held, '0', W);
    f->held += W;
  }
}

void feed_consume(DigitFeed* f, Index n) {
  n = std::min(n, f->held);
  std::memmove(f->digits, f->digits + n, static_cast<std::size_t>(f->held - n));
  f->held -= n;
}

// Drops the first n digits of the first word fed.
void feed_drop(DigitFeed* f, Index n) {
  if (n <= 0) return;
  feed_fill(f, n);
  feed_consume(f, n);
}

// The digits go out in large writes of their own, past the stream's
// buffer: standard output may be line buffered, and a write per row of
// billions of digits would cost more than the digits.
constexpr Index SINK_BUFFER = Index(1) << 16;

struct Sink {
  std::FILE* stream;
  bool ok;
  char* buffer;
  Index held;
};

void sink_open(Sink* s, std::FILE* stream) {
  s->stream = stream;
  s->ok = true;
  s->buffer = static_cast<char*>(mem_alloc(0, SINK_BUFFER, 1));
  s->held = 0;
}

void sink_write(Sink* s, const char* text, Index n) {
  if (sys_stream_write_through(s->stream, text, static_cast<std::size_t>(n)) != 0) s->ok = false;
}

void sink_put(Sink* s, const char* text, Index n) {
  if (!s->ok || n <= 0) return;
  if (s->held + n > SINK_BUFFER) {
    sink_write(s, s->buffer, s->held);
    s->held = 0;
  }
  if (n >= SINK_BUFFER) {
    sink_write(s, text, n);
    return;
  }
  std::memcpy(s->buffer + s->held, text, static_cast<std::size_t>(n));
  s->held += n;
}

void sink_newlines(Sink* s, int64_t n) {
  char newlines[64];
  std::memset(newlines, '\n', sizeof newlines);
  while (n > 0) {
    const Index piece = static_cast<Index>(std::min<int64_t>(n, sizeof newlines));
    sink_put(s, newlines, piece);
    n -= piece;
  }
}

// A failed flush is a failed write: a full disk often shows only there.
int sink_finish(Sink* s) {
  if (s->ok && s->held > 0) sink_write(s, s->buffer, s->held);
  mem_free(s->buffer);
  if (std::fflush(s->stream) != 0 || std::ferror(s->stream)) s->ok = false;
  return s->ok ? 0 : -1;
}

int64_t available_digits(const MpNumber* x, Index integer_len, Index skip) {
  const int64_t avail = static_cast<int64_t>(x->prec_digits) - integer_len;
  return avail - skip;
}

struct Layout {
  int64_t dpc;
  int64_t dpr;
  int64_t rpb;  // rows per block
  int64_t bs;
  int64_t dc;
};

Layout clamp_layout(int64_t dpc, int64_t dpr, int64_t dpb, int64_t bs, int64_t dc) {
  Layout l;
  l.dpc = std::min(std::max<int64_t>(dpc, 1), OUT_MAX_ROW_DIGITS);
  l.dpr = std::min(std::max(dpr, l.dpc), OUT_MAX_ROW_DIGITS);
  l.rpb = std::max<int64_t>(std::max(dpb, l.dpr) / l.dpr, 1);
  l.bs = std::min(std::max<int64_t>(bs, 0), OUT_MAX_BLOCK_SPACING);
  l.dc = dc == FANCY_COUNT_ROW || dc == FANCY_COUNT_BLOCK ? dc : int64_t(FANCY_COUNT_NONE);
  return l;
}

// Appends h digits in groups of dpc; the digits were already blanked
// where the row's skipped positions stand.
Index append_groups(char* line, const char* digits, Index h, int64_t dpc) {
  if (dpc == 1) {
    std::memcpy(line, digits, static_cast<std::size_t>(h));
    return h;
  }
  const Index group = static_cast<Index>(dpc);
  Index n = 0;
  for (Index i = 0; i < h; i += group) {
    if (i > 0) line[n++] = ' ';
    const Index g = std::min(group, h - i);
    std::memcpy(line + n, digits + i, static_cast<std::size_t>(g));
    n += g;
  }
  return n;
}

struct Rows {
  Sink* sink;
  Layout layout;
  char* line;
  Index line_len;      // text already in the line (an integer part kept for the first row)
  Index first_indent;  // the first row's indentation
  Index indent;        // every later row's
};

void write_rows(Rows* r, DigitFeed* feed, int64_t skip, int64_t count) {
  const Layout& l = r->layout;
  const int64_t q = skip / l.dpr;
  const int64_t s = skip - q * l.dpr;
  const int64_t row_start = q * l.dpr;
  int64_t left = count + s;
  int64_t rows_left = l.rpb - q % l.rpb;
  int64_t total = row_start;
  feed_drop(feed, static_cast<Index>(row_start % W));
  for (bool first = true; r->sink->ok; first = false) {
    const Index need = static_cast<Index>(std::min(l.dpr, left));
    feed_fill(feed, need);
    const Index h = std::min(feed->held, need);
    if (h == 0 || (first && h <= s)) break;
    left -= h;
    if (rows_left == 0) {
      rows_left = l.rpb;
      sink_newlines(r->sink, l.bs);
    }
    const Index indent = first ? r->first_indent : r->indent;
    std::memset(r->line + r->line_len, ' ', static_cast<std::size_t>(indent));
    r->line_len += indent;
    if (first) std::memset(feed->digits, ' ', static_cast<std::size_t>(s));
    r->line_len += append_groups(r->line + r->line_len, feed->digits, h, l.dpc);
    total += l.dpr;
    --rows_left;
    if (h == l.dpr && (l.dc == FANCY_COUNT_ROW || (l.dc == FANCY_COUNT_BLOCK && rows_left == 0))) {
      r->line_len += std::snprintf(r->line + r->line_len, 32, "  : %" PRId64, total);
    }
    r->line[r->line_len++] = '\n';
    sink_put(r->sink, r->line, r->line_len);
    r->line_len = 0;
    feed_consume(feed, h);
  }
}

}  // namespace

FancyLayout out_layout_with_defaults(const FancyLayout* layout) {
  FancyLayout l = *layout;
  if (!(l.present & FANCY_FIELD_DPC)) l.dpc = OUT_DEFAULT_DPC;
  if (!(l.present & FANCY_FIELD_DPR)) l.dpr = OUT_DEFAULT_DPR;
  if (!(l.present & FANCY_FIELD_DPB)) l.dpb = OUT_DEFAULT_DPB;
  if (!(l.present & FANCY_FIELD_BS)) l.bs = OUT_DEFAULT_BS;
  if (!(l.present & FANCY_FIELD_DC)) l.dc = OUT_DEFAULT_DC;
  if (!(l.present & FANCY_FIELD_FL)) l.flags = 0;
  return l;
}

int out_write_decimal(std::FILE* stream, const MpNumber* x, Index skip, Index count, int64_t dpc,
                      int64_t dpr, int64_t dpb, int64_t bs, int64_t dc, UIndex flags) {
  if (flags & FANCY_RAW) return out_write_raw(stream, x, skip, count, flags);
  skip = std::max<Index>(skip, 0);
  count = std::max<Index>(count, 0);
  Sink sink;
  sink_open(&sink, stream);
  Rows rows{&sink, clamp_layout(dpc, dpr, dpb, bs, dc), nullptr, 0, 0, 0};
  const int64_t digit_room = W * ((rows.layout.dpr + W - 1) / W) + W;
  const int64_t line_room = rows.layout.dpr + rows.layout.dpr / rows.layout.dpc + LINE_EXTRA;
  char* digits = static_cast<char*>(mem_alloc(0, static_cast<UIndex>(digit_room), 1));
  rows.line = static_cast<char*>(mem_alloc(0, static_cast<UIndex>(line_room), 1));

  char integer[INTEGER_TEXT_MAX + 4];
  const Index integer_len = integer_text(x, integer);
  rows.indent = (flags & FANCY_INDENT) ? integer_len + 1 : 0;
  rows.first_indent = rows.indent;
  if (skip == 0 && !(flags & FANCY_NO_INTEGER)) {
    std::memcpy(rows.line, integer, static_cast<std::size_t>(integer_len));
    rows.line[integer_len] = '.';
    rows.line_len = integer_len + 1;
    rows.first_indent = 0;
    if (!(flags & FANCY_INDENT)) {
      rows.line[rows.line_len++] = '\n';
      sink_put(&sink, rows.line, rows.line_len);
      rows.line_len = 0;
    }
  }

  const int64_t shown = std::min<int64_t>(count, available_digits(x, integer_len, skip));
  if (shown > 0 && (has_fraction_words(x) || (flags & OUT_ZERO_FILL))) {
    DigitFeed feed;
    feed_open(&feed, x, skip / rows.layout.dpr * rows.layout.dpr / W, digits, flags);
    write_rows(&rows, &feed, skip, shown);
    feed_close(&feed);
  }
  if (rows.line_len > 0) {
    rows.line[rows.line_len++] = '\n';
    sink_put(&sink, rows.line, rows.line_len);
  }
  mem_free(rows.line);
  mem_free(digits);
  return sink_finish(&sink);
}

int out_write_raw(std::FILE* stream, const MpNumber* x, Index skip, Index count, UIndex flags) {
  skip = std::max<Index>(skip, 0);
  count = std::max<Index>(count, 0);
  Sink sink;
  sink_open(&sink, stream);
  char* digits = static_cast<char*>(mem_alloc(0, RAW_DIGIT_BUFFER, 1));
  char* line = static_cast<char*>(mem_alloc(0, RAW_LINE_BUFFER, 1));
  Index line_len = 0;
  char integer[INTEGER_TEXT_MAX + 4];
  const Index integer_len = integer_text(x, integer);
  if (skip == 0 && !(flags & FANCY_NO_INTEGER)) {
    std::memcpy(line, integer, static_cast<std::size_t>(integer_len));
    line[integer_len] = '.';
    line_len = integer_len + 1;
  }
  int64_t left = std::min<int64_t>(count, available_digits(x, integer_len, skip));
  if (left > 0 && (has_fraction_words(x) || (flags & OUT_ZERO_FILL))) {
    DigitFeed feed;
    feed_open(&feed, x, skip / W, digits, flags);
    feed_drop(&feed, skip % W);
    while (left > 0 && sink.ok) {
      const Index need = static_cast<Index>(std::min<int64_t>(left, RAW_PIECE_DIGITS));
      feed_fill(&feed, need);
      const Index h = std::min(feed.held, need);
      if (h == 0) break;
      std::memcpy(line + line_len, feed.digits, static_cast<std::size_t>(h));
      sink_put(&sink, line, line_len + h);
      line_len = 0;
      feed_consume(&feed, h);
      left -= h;
    }
    feed_close(&feed);
  }
  line[line_len++] = '\n';
  sink_put(&sink, line, line_len);
  mem_free(line);
  mem_free(digits);
  return sink_finish(&sink);
}
