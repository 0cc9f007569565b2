// Decimal text of a number: the "fancy" layout in columns, rows and blocks,
// and the raw layout on one line. Both start at any fraction digit and
// stop after a given count, for the reader's ranges and skip blocks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "arith/mp_number.h"
#include "calc/opt_options.h"

// Layout values from a settings file or a result file are not trusted to
// be sane; beyond these the writer caps them, so that its buffers stay
// small and a block gap cannot run to gigabytes of blank lines.
constexpr std::int64_t OUT_MAX_ROW_DIGITS = 1000000;
constexpr std::int64_t OUT_MAX_BLOCK_SPACING = 1000;

// A writer flag beside the layout's: the digits below the lowest stored
// word, down to the precision, are shown as the zeros they are, so that an
// exact value lists every digit asked for.
constexpr UIndex OUT_ZERO_FILL = 0x100;

// Defaults for the fields whose bit in the layout's present mask is clear.
constexpr std::int64_t OUT_DEFAULT_DPC = 10;
constexpr std::int64_t OUT_DEFAULT_DPR = 50;
constexpr std::int64_t OUT_DEFAULT_DPB = 500;
constexpr std::int64_t OUT_DEFAULT_BS = 1;
constexpr std::int64_t OUT_DEFAULT_DC = FANCY_COUNT_ROW;

// The layout with every absent field set to its default.
FancyLayout out_layout_with_defaults(const FancyLayout* layout);

// count fraction digits after the first skip ones, laid out in groups of
// dpc, rows of dpr and blocks of dpb digits with bs blank lines between
// blocks and digit totals by dc; flags FANCY_NO_INTEGER, FANCY_RAW,
// FANCY_INDENT. Never more digits than the number's precision holds.
// Returns 0, or -1 when a write or the final flush failed; the stream is
// left open.
int out_write_decimal(std::FILE* stream, const MpNumber* x, Index skip, Index count,
                      std::int64_t dpc, std::int64_t dpr, std::int64_t dpb, std::int64_t bs,
                      std::int64_t dc, UIndex flags);

// The same digits on one line, skipped positions not shown.
int out_write_raw(std::FILE* stream, const MpNumber* x, Index skip, Index count, UIndex flags);
