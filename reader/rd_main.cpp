#include "reader/rd_main.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "arith/fft_config.h"
#include "arith/mp_number.h"
#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/binfile_writer.h"
#include "calc/opt_messages.h"
#include "calc/opt_texts.h"
#include "calc/out_binary.h"
#include "calc/out_decimal.h"
#include "calc/report.h"
#include "platform/mem_manager.h"
#include "platform/mem_ops.h"
#include "platform/sys_cpu.h"
#include "platform/sys_dest.h"
#include "platform/sys_fpmode.h"
#include "platform/sys_stream.h"
#include "platform/sys_time.h"
#include "platform/ui_tty.h"
#include "reader/rd_binfile.h"
#include "reader/rd_bound.h"
#include "reader/rd_exact.h"
#include "reader/rd_number_check.h"
#include "reader/rd_options.h"
#include "reader/rd_packed.h"
#include "reader/rd_ranges.h"
#include "reader/rd_texts.h"
#include "reader/rd_transform.h"

#if !VX_64BIT
#include "platform/sys_version.h"
#endif

namespace {

// The calculator's settings file beside the reader holds the training.
#if VX_64BIT
constexpr char RD_TRAIN_INI_NAME[] = "vxn64";
#else
constexpr char RD_TRAIN_INI_NAME[] = "vxn";
// Working digits of the largest file the 32-bit reader takes on.
constexpr std::uint64_t RD_I386_SIZE_LIMIT = 2147483637u;
#endif

// Digits beyond the file's own that the number layer is set up for, in
// either build: a transformed value is listed with all its integer
// digits before the requested ones, and the inverse square of 1/sqrt(n)
// (a file of the 64-bit calculator) has 19 where the file's value had
// one. Near the 32-bit limit the margin shrinks to what a digit count
// can hold.
constexpr std::uint64_t RD_SETUP_MARGIN = 20;

constexpr double TRANSFORM_TICKS = 1000.0;

// Everything one run holds between its steps.
struct ReaderRun {
  ReaderOptions opts;
  TrainData train;
  BinfileRecords rec;
  std::FILE* source;
  SysDest file;     // a destination named on the command line
  std::FILE* dest;  // where the output goes: the file's stream or stdout
  MpNumber* number;
  TransformRecord file_transform;  // the record as the file holds it
  std::int64_t stored_cut;         // the digit below which that value was cut
  bool has_number;                 // the source holds more than its records
};

int check_machine() {
#if VX_64BIT
  return RD_ERR_NONE;
#else
  if (!(sys_cpu_features() & CPU_FEATURE_SSE2)) return RD_ERR_SSE2_REQUIRED;
  if (sys_is_win9x()) return RD_ERR_WIN9X;
  return RD_ERR_NONE;
#endif
}

int read_settings_and_arguments(ReaderRun* run, int argc, char** argv) {
  train_set_defaults(TRAIN_BUILTIN, &run->train);
  train_load(&run->train, RD_TRAIN_INI_NAME);
  run->opts = rd_default_options();
  return rd_parse_command_line(&run->opts, argc, argv);
}

void set_up_machine(const ReaderRun* run) {
  sys_set_arith_fp_mode();
  mem_init(run->opts.memory, run->opts.no_swap ? nullptr : run->opts.swap_path);
  const Index processors = sys_processor_count();
  const std::uint64_t features = sys_cpu_features() & ~CPU_FEATURE_SSE3;
  if (features & CPU_FEATURE_SSE) {
    mem_set_nt_limits(run->train.xops[TRAIN_XOP_FILL], run->train.xops[TRAIN_XOP_COPY]);
  }
  fft_configure(0, processors > 1 ? 1 : 0);
}

int open_source(ReaderRun* run) {
  const int opened = sys_open_for_reading(run->opts.source, &run->source);
  // A pipe or device has no length to find the number by and cannot be
  // sought in; it is refused before anything is read from it.
  if (opened == SYS_OPEN_NOT_REGULAR) return RD_ERR_READ;
  return opened == SYS_OPEN_OK ? RD_ERR_NONE : RD_ERR_OPEN_SOURCE;
}

int read_records(ReaderRun* run) {
  switch (binfile_read_header(run->source, &run->rec)) {
    case 0:
      break;
    case BINFILE_ERR_MAGIC:
      return RD_ERR_FORMAT;
    case BINFILE_ERR_NEWER:
      return RD_ERR_NEWER;
    case BINFILE_ERR_OLDER:
      return RD_ERR_OLDER;
    case BINFILE_ERR_CRC:
      return RD_ERR_CHECKSUM;
    default:
      return RD_ERR_READ;
  }
  run->file_transform = run->rec.transform;
  const std::int64_t position = sys_file_tell(run->source);
  const std::int64_t length = sys_file_length(run->source);
  if (position < 0 || length < 0) return RD_ERR_READ;
  run->has_number = length > position;
  return RD_ERR_NONE;
}

// The file's layout, with what -fancy gave laid over it.
void apply_layout(ReaderRun* run) {
  run->opts.layout = run->rec.layout;
  if (run->opts.fancy_text) opt_parse_fancy(&run->opts.layout, run->opts.fancy_text);
}

// A destination that is the source itself, by any name, is refused before
// anything is written, and so is a terminal for a binary result; any other
// file is replaced only when the output is complete (a temporary file
// until then).
int open_destination(ReaderRun* run) {
  const char* path = run->opts.destination;
  if (!path) {
    run->dest = stdout;
    return RD_ERR_NONE;
  }
  if (sys_dest_prepare(&run->file, path) != 0 || sys_dest_is_file_of(&run->file, run->source)) {
    return RD_ERR_DEST_CREATE;
  }
  if (run->opts.binary && run->file.terminal) return RD_ERR_WRITE;
  if (sys_dest_open(&run->file) != 0) return RD_ERR_DEST_CREATE;
  run->dest = run->file.stream;
  return RD_ERR_NONE;
}

const TransformRecord* stored_transform(const ReaderRun* run) {
  return run->rec.transform.applied != 0 ? &run->rec.transform : nullptr;
}

int write_records(ReaderRun* run) {
  const BinfileRecords& r = run->rec;
  return binfile_write_header(run->dest, r.header.base, r.header.digits, &r.info, r.name,
                              &run->opts.layout, &r.job, stored_transform(run)) == 0
             ? RD_ERR_NONE
             : RD_ERR_WRITE;
}

// The report that the calculator printed when it made the file, and the
// transforms that the file's value had then (not those of this run, which
// may have been applied already).
void print_statistics(ReaderRun* run) {
  std::FILE* dest = run->dest;
  const BinfileRecords& r = run->rec;
  const TransformRecord& t = run->file_transform;
  if (ui_is_redirected_file(dest)) rd_print_banner(dest);
  rd_print_creator(dest, r.header.platform, r.header.platform2, r.header.creator_version);
  report_print_sysinfo(dest, &r.info, r.name);
  std::fputs("\n", dest);
  report_print_finished(dest, &r.job);
  if (t.applied != 0) {
    rd_print_transform_report(dest, &r.job, &t, REPORT_NEWLINE);
    rd_print_transform_report(dest, &r.job, &t, REPORT_COMPUTATION | REPORT_TOTAL_TIME);
  }
  std::fflush(dest);
}

// A file without a number still gives a complete binary file: its records.
int write_statistics(ReaderRun* run) {
  if (run->opts.binary) {
    return run->opts.stats || !run->has_number ? write_records(run) : RD_ERR_NONE;
  }
  if (!run->opts.nostats) print_statistics(run);
  return RD_ERR_NONE;
}

void value_name(const ReaderRun* run, char* name) {
  const Computation& job = run->rec.job;
  report_constant_name(job.kind, job.argument,
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(job.flags) ^
                                                 run->rec.transform.applied),
                       name);
}

// The NumberHeader is outside the CRC: nothing is set up for the file's
// digit count before the number agrees with the records.
int check_number_size(ReaderRun* run) {
  return rd_number_agrees(run->source, &run->rec, RD_SETUP_MARGIN) ? RD_ERR_NONE : RD_ERR_READ;
}

int set_up_number(ReaderRun* run) {
  const std::uint64_t digits = run->rec.header.digits;
#if !VX_64BIT
  if (digits > RD_I386_SIZE_LIMIT) return RD_ERR_TOO_BIG;
#endif
  const int err = check_number_size(run);
  if (err != RD_ERR_NONE) return err;
  const std::uint64_t layer_digits =
      std::min<std::uint64_t>(digits + RD_SETUP_MARGIN, std::numeric_limits<Index>::max());
  mul_init(static_cast<Index>(run->rec.header.base), static_cast<Index>(layer_digits), 0, 0,
           &run->train);
  run->number = mp_new(0);
  mp_set_precision(run->number, static_cast<Index>(digits));
  return RD_ERR_NONE;
}

// The packed words lie outside the CRC too: a number read whole as the
// calculator computed it must have the checksum that the job record
// holds, before anything is listed, transformed or written from it. The
// checksum says nothing of a value that an earlier rewrite transformed.
bool whole_number_agrees(const ReaderRun* run) {
  return run->file_transform.applied != 0 || rd_checksum_agrees(run->number, &run->rec);
}

int read_listed_words(ReaderRun* run) {
  const ReaderOptions& o = run->opts;
  int rc;
  if (o.mode == RD_MODE_RANGES) {
    rc = rd_read_ranges(run->source, run->number, &o.ranges);
  } else if (o.mode == RD_MODE_SKIP) {
    rc = rd_read_skip(run->source, run->number, o.skip_count, o.skip_step);
  } else {
    rc = rd_read_all(run->source, run->number);
    if (rc == 0 && !whole_number_agrees(run)) return RD_ERR_CHECKSUM;
  }
  if (rc != 0) return RD_ERR_READ;
  rd_set_listing_precision(run->number, rd_requested_digits(&run->rec.job));
  return RD_ERR_NONE;
}

// A value that the records name exactly is listed and rewritten as that
// value. Otherwise a rewritten file keeps every digit that the transforms
// computed; a listing shows only the digits that the file determines,
// whether the transforms ran now or in an earlier run. A value of which
// the file determines nothing is not written either: no listing of the
// rewrite could show it.
int finish_transformed(ReaderRun* run) {
  const std::int64_t req = rd_requested_digits(&run->rec.job);
  const std::uint32_t now = run->rec.transform.applied ^ run->file_transform.applied;
  if (run->opts.binary) {
    if (rd_take_exact(run->number, &run->rec.job, run->rec.transform.applied)) return RD_ERR_NONE;
    if (rd_determined_digits(run->number, &run->rec.job, run->file_transform.applied, now,
                             run->stored_cut) < 0) {
      return RD_ERR_UNDETERMINED;
    }
    rd_set_listing_precision(run->number, req);
    return RD_ERR_NONE;
  }
  const std::int64_t digits =
      rd_fit_for_listing(run->number, &run->rec.job, run->file_transform.applied, now,
                         run->stored_cut);
  if (digits < 0) return RD_ERR_UNDETERMINED;
  if (digits < req) {
    char name[REPORT_NAME_SIZE];
    value_name(run, name);
    rd_print_cut_notice(digits, req, name);
  }
  return RD_ERR_NONE;
}

// The transforms the file's value does not have yet, inverse first; their
// time is added to the record's.
int transform(ReaderRun* run, std::uint32_t todo) {
  TransformRecord& t = run->rec.transform;
  // A value that the records name exactly takes the computed one's place
  // afterwards: its transforms would be computed for nothing, and a stored
  // 0 (1/n cut at the requested digits) has an inverse all the same.
  ExactValue exact;
  const bool is_exact = rd_exact_value(&run->rec.job, t.applied, &exact);
  if (!is_exact && !rd_transforms_defined(run->number, todo)) return RD_ERR_ZERO_INVERSE;
  if (ui_stdout_is_tty()) {
    rd_print_transform_report(stdout, &run->rec.job, &t, REPORT_NEWLINE);
    rd_print_transform_report(stdout, &run->rec.job, &t, REPORT_COMPUTATION);
  }
  rd_console_printf("Computing, ");
  const double t1 = sys_time_ms();
  if (!is_exact) rd_apply_transforms(&run->number, todo);
  const double t2 = sys_time_ms();
  rd_console_printf("done\n\n");
  const double before = t.time != 0 ? t.time / t.ticks * TRANSFORM_TICKS : 0;
  t.time = before + (t2 - t1);
  t.ticks = TRANSFORM_TICKS;
  if (ui_stdout_is_tty()) rd_print_transform_report(stdout, &run->rec.job, &t, REPORT_TOTAL_TIME);
  return finish_transformed(run);
}

int read_number(ReaderRun* run) {
  const std::uint32_t old = run->file_transform.applied;
  const std::uint32_t now = static_cast<std::uint32_t>(run->opts.transforms & 3) | old;
  run->rec.transform.applied = now;
  if (now == 0) return read_listed_words(run);
  // A transformed value is read whole: every digit of the stored value
  // counts in its inverse or square.
  if (rd_read_all(run->source, run->number) != 0) return RD_ERR_READ;
  if (!whole_number_agrees(run)) return RD_ERR_CHECKSUM;
  run->stored_cut = rd_stored_cut(run->number, rd_requested_digits(&run->rec.job));
  if (now == old) return finish_transformed(run);
  return transform(run, now ^ old);
}

int write_binary(ReaderRun* run) {
  const int err = write_records(run);
  if (err != RD_ERR_NONE) return err;
  return out_write_binary_digits(run->dest, run->number) == 0 ? RD_ERR_NONE : RD_ERR_WRITE;
}

// All digits, the ranges or the skip blocks.
int write_listing(ReaderRun* run) {
  char name[REPORT_NAME_SIZE];
  value_name(run, name);
  const ReaderOptions& o = run->opts;
  int rc;
  if (o.mode == RD_MODE_RANGES) {
    rc = rd_list_ranges(run->dest, run->number, name, &o.ranges, &o.layout);
  } else if (o.mode == RD_MODE_SKIP) {
    rc = rd_list_skip(run->dest, run->number, name, o.skip_count, o.skip_step, &o.layout);
  } else {
    rc = rd_list_all(run->dest, run->number, name, &o.layout);
  }
  return rc == 0 ? RD_ERR_NONE : RD_ERR_WRITE;
}

int write_text(ReaderRun* run) {
  const bool transformed = run->rec.transform.applied != run->file_transform.applied;
  if ((!ui_stdout_is_tty() || ui_is_redirected_file(run->dest)) && !run->opts.nostats &&
      transformed) {
    rd_print_transform_report(run->dest, &run->rec.job, &run->rec.transform, REPORT_NEWLINE);
    rd_print_transform_report(run->dest, &run->rec.job, &run->rec.transform,
                              REPORT_COMPUTATION | REPORT_TOTAL_TIME);
  }
  std::fputs("\n", run->dest);
  return write_listing(run);
}

int read_digits(ReaderRun* run) {
  if (ui_is_redirected_file(run->dest)) {
    char name[REPORT_NAME_SIZE];
    value_name(run, name);
    rd_console_printf("Reading compressed result for %s\n", name);
  }
  const int err = set_up_number(run);
  return err == RD_ERR_NONE ? read_number(run) : err;
}

int write_digits(ReaderRun* run) { return run->opts.binary ? write_binary(run) : write_text(run); }

// The recorded checksum belongs to the computed value, not to a
// transformed one.
void print_checksum(ReaderRun* run) {
  if (run->opts.binary || run->opts.nostats || run->rec.job.checksum == 0) return;
  if (run->rec.transform.applied != 0) return;
  report_print_stats(run->dest, &run->rec.job, REPORT_NEWLINE);
  report_print_stats(run->dest, &run->rec.job, REPORT_CHECKSUM);
}

// The work on one source file, up to its first error. A named destination
// gets its first byte only once nothing can refuse the run any more: a
// pipe, a terminal or a descriptor cannot take back what it was given.
// Without one, the console shows the statistics while the digits are read.
int work(ReaderRun* run) {
  int err = open_source(run);
  if (err == RD_ERR_NONE) err = read_records(run);
  if (err != RD_ERR_NONE) return err;
  rd_normalize_ranges(&run->opts.ranges);
  apply_layout(run);
  err = open_destination(run);
  const bool digits = !run->opts.stats && run->has_number;
  const bool held = run->opts.destination != nullptr;
  if (err == RD_ERR_NONE && !held) err = write_statistics(run);
  if (err == RD_ERR_NONE && digits) err = read_digits(run);
  if (err == RD_ERR_NONE && held) err = write_statistics(run);
  if (err == RD_ERR_NONE && digits) err = write_digits(run);
  if (err == RD_ERR_NONE) print_checksum(run);
  return err;
}

// Every write, flush and close of the destination counts: a short file
// is never passed off as a result, and after an error before the output is
// whole an earlier file of that name keeps its bytes. A whole output that
// cannot reach the destination stays in its temporary file, which is named
// after the error message.
int close_destination(ReaderRun* run, int err) {
  std::FILE* dest = run->dest;
  run->dest = nullptr;
  if (!dest) return err;
  if (dest == stdout) {
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    return err == RD_ERR_NONE && failed ? RD_ERR_WRITE : err;
  }
  if (err != RD_ERR_NONE || std::ferror(dest)) {
    sys_dest_abort(&run->file);
    return err != RD_ERR_NONE ? err : RD_ERR_WRITE;
  }
  return sys_dest_commit(&run->file) == 0 ? RD_ERR_NONE : RD_ERR_WRITE;
}

int run_work(ReaderRun* run) {
  set_up_machine(run);
  int err = work(run);
  err = close_destination(run, err);
  if (run->number) mp_release(run->number);
  run->number = nullptr;
  mp_cleanup();
  if (run->source) std::fclose(run->source);
  mem_shutdown();
  return err;
}

// The usage line, help or licence that could not be written is a failed
// run, not one that showed its text.
int text_error() {
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? RD_ERR_NONE : RD_ERR_WRITE;
}

// A result sent to the reader's own standard output or standard error (or
// to another descriptor on the same file) gets that stream to itself, from
// the banner on, so that it is what a file of that name would hold. A
// command line refused with an error leaves that stream empty, as it
// leaves a file of that name uncreated.
void give_result_std_stream(const ReaderOptions* opts, int err) {
  const bool result = err != RD_ERR_NONE || (opts->source && !opts->license && !opts->help);
  if (result && opts->destination) sys_dest_take_std_stream(opts->destination);
}

}  // namespace

int rd_main(int argc, char** argv) {
  static ReaderRun run;
  run = ReaderRun{};
  int err = check_machine();
  if (err == RD_ERR_NONE) err = read_settings_and_arguments(&run, argc, argv);
  // Standard output appended to the source: not even the banner may go
  // there.
  const bool output_is_source =
      err == RD_ERR_NONE && run.opts.source && sys_path_is_file_of(run.opts.source, stdout);
  if (output_is_source) {
    err = RD_ERR_DEST_CREATE;
  } else {
    give_result_std_stream(&run.opts, err);
    ui_newline(stdout);
    rd_print_banner(stdout);
  }
  if (err == RD_ERR_NONE) {
    if (run.opts.license) {
      opt_print_license(stdout);
      err = text_error();
    } else if (run.opts.help) {
      rd_print_usage(stdout, 1);
      err = text_error();
    } else if (!run.opts.source) {
      rd_print_usage(stdout, 0);
      err = text_error();
    } else {
      err = run_work(&run);
    }
  }
  if (err != RD_ERR_NONE) rd_print_error(err);
  if (run.file.kept) opt_print_kept_result(run.file.temp);
  if (!output_is_source) std::fflush(stdout);
  return err == RD_ERR_NONE ? 0 : 1;
}
