#include "calc/calc_work.h"

#include <cstdio>
#include <ctime>
#include <limits>

#include "arith/fft_config.h"
#include "arith/mp_checksum.h"
#include "arith/mp_number.h"
#include "arith/mul_dispatch.h"
#include "arith/train_run.h"
#include "calc/binfile_writer.h"
#include "calc/calc_dispatch.h"
#include "calc/calc_magnitude.h"
#include "calc/calc_series.h"
#include "calc/opt_messages.h"
#include "calc/opt_settings.h"
#include "calc/opt_texts.h"
#include "calc/out_binary.h"
#include "calc/out_decimal.h"
#include "calc/report.h"
#include "calc/ui_banner.h"
#include "calc/util_decimal.h"
#include "platform/mem_manager.h"
#include "platform/mem_ops.h"
#include "platform/mem_swap.h"
#include "platform/sys_cpu.h"
#include "platform/sys_cpu_clock.h"
#include "platform/sys_dest.h"
#include "platform/sys_fpmode.h"
#include "platform/sys_main.h"
#include "platform/sys_time.h"
#include "platform/ui_tty.h"

namespace {

constexpr double TICKS_PER_SECOND = 1000.0;


// *name: the processor name, owned by the platform layer.
void fill_sysinfo(SystemInfo* info, const char** name, const CalcOptions* opts,
                  const TrainData* train) {
  *info = SystemInfo{};
  const MemState* mem = mem_state();
  info->memory = calc_shown_memory(opts->memory, mem->total_virtual, mem->avail_phys);
  info->processors = static_cast<std::int32_t>(sys_processor_count());
  Index packages = 0;
  Index cores = 0;
  Index threads = 0;
  sys_cpu_topology(&packages, &cores, &threads);
  info->packages = static_cast<std::int32_t>(packages);
  info->cores = static_cast<std::int32_t>(cores);
  info->threads = static_cast<std::int32_t>(threads);
  info->vendor = sys_cpu_vendor();
  info->features = sys_cpu_features();
  const char* cpu_name = sys_cpu_name();
  *name = cpu_name ? cpu_name : "";
  Index len = 0;
  while ((*name)[len] != '\0') ++len;
  info->name_len = static_cast<std::int32_t>(len);
  if (info->features & CPU_FEATURE_TSC)
    info->mhz = static_cast<std::int32_t>(sys_cpu_measure_mhz());
  if (opts->digits != 0) {
    if (train->state == TRAIN_BUILTIN) info->flags = TRAIN_BUILTIN;
    if (train->state == TRAIN_CUSTOM) info->flags = TRAIN_CUSTOM;
  }
}

void fill_job(Computation* job, const CalcOptions* opts) {
  *job = Computation{};
  job->kind = static_cast<std::int32_t>(opts->kind);
  job->method = static_cast<std::int32_t>(opts->method);
  job->argument = opts->argument;
  job->flags = static_cast<std::int32_t>(opts->flags);
  job->int_digits = calc_integer_digits(opts->kind, opts->argument, opts->flags);
  job->digits = opts->digits + static_cast<UIndex>(job->int_digits);
}

void take_memory_figures(Computation* job) {
  const MemState* mem = mem_state();
  for (const MemHeapStats& s : mem->stats) {
    job->memory += s.peak;
    job->disk += s.swap_peak;
    job->swap_read += s.read_ms;
    job->swap_write += s.write_ms;
  }
}

// Runs the driver between the header and the totals; the result belongs
// to the caller.
MpNumber* compute(Computation* job, CalcDriverFn driver) {
#if VX_64BIT
  job->start_time = static_cast<std::int64_t>(std::time(nullptr));
#else
  // The 32-bit build records a 32-bit calendar time.
  job->start_time = static_cast<std::uint32_t>(std::time(nullptr));
#endif
  job->ticks = TICKS_PER_SECOND;
  const double t0 = sys_time_ms();
  double k0 = 0;
  double u0 = 0;
  sys_process_times(&k0, &u0);
  report_print_stats(stdout, job, REPORT_HEADER_LINES);
  MpNumber* x = driver(job);
  if (report_has_phase_lines(job)) report_print_stats(stdout, job, REPORT_NEWLINE);
  double k1 = 0;
  double u1 = 0;
  sys_process_times(&k1, &u1);
  job->total_time = sys_time_ms() - t0;
  job->kernel_time = k1 - k0;
  job->user_time = u1 - u0;
  take_memory_figures(job);
  report_print_stats(stdout, job, REPORT_TOTAL_LINES);
  if (job->disk != 0) {
    report_print_stats(stdout, job, REPORT_NEWLINE);
    report_print_stats(stdout, job, REPORT_DISK_LINES);
  }
  return x;
}

int write_binary(std::FILE* dest, const SystemInfo* info, const char* name,
                 const CalcOptions* opts, const Computation* job, MpNumber* x) {
  if (binfile_write_header(dest, static_cast<std::uint64_t>(MP_BASE), job->digits, info, name,
                           &opts->layout, job, nullptr) != 0) {
    return ERR_WRITE;
  }
  if (!opts->stats && out_write_binary_digits(dest, x) != 0) return ERR_WRITE;
  return std::fflush(dest) == 0 ? ERR_NONE : ERR_WRITE;
}

// The console's report again, so that a result file tells its own story.
void repeat_report(std::FILE* dest, const SystemInfo* info, const char* name,
                   const Computation* job) {
  ui_print_banner(dest);
  report_print_sysinfo(dest, info, name);
  std::fputs("\n", dest);
  report_print_finished(dest, job);
}

int write_decimal(std::FILE* dest, const SystemInfo* info, const char* name, CalcOptions* opts,
                  const Computation* job, const MpNumber* x) {
  const bool to_file = ui_is_redirected_file(dest) != 0;
  if (to_file) repeat_report(dest, info, name, job);
  int failed = 0;
  if (!opts->stats) {
    std::fputs("\n", dest);
    char name[REPORT_NAME_SIZE];
    report_constant_name(job->kind, job->argument, job->flags, name);
    opts->layout = out_layout_with_defaults(&opts->layout);
    const FancyLayout& l = opts->layout;
    std::fprintf(dest, (l.flags & FANCY_INDENT) ? "%s =\n\n" : "%s = ", name);
    failed = out_write_decimal(dest, x, 0, std::numeric_limits<Index>::max(), l.dpc, l.dpr, l.dpb,
                               l.bs, l.dc, l.flags);
  }
  if (job->checksum != 0 && to_file) {
    report_print_stats(dest, job, REPORT_NEWLINE);
    report_print_stats(dest, job, REPORT_CHECKSUM);
  }
  if (failed != 0 || std::fflush(dest) != 0 || std::ferror(dest)) return ERR_WRITE;
  return ERR_NONE;
}

int write_to(std::FILE* stream, const SystemInfo* info, const char* name, CalcOptions* opts,
             const Computation* job, MpNumber* x) {
  return opts->binary ? write_binary(stream, info, name, opts, job, x)
                      : write_decimal(stream, info, name, opts, job, x);
}

// A destination file is created only now, when the result exists, and it
// replaces an older one only when every byte of it is written. A whole
// result that cannot reach the destination stays in its temporary file,
// which is named after the error message.
int write_result(SysDest* dest, const SystemInfo* info, const char* name, CalcOptions* opts,
                 const Computation* job, MpNumber* x) {
  if (!dest) return write_to(stdout, info, name, opts, job, x);
  if (sys_dest_open(dest) != 0) return ERR_DEST_CREATE;
  if (write_to(dest->stream, info, name, opts, job, x) != ERR_NONE) {
    sys_dest_abort(dest);
    return ERR_WRITE;
  }
  return sys_dest_commit(dest) == 0 ? ERR_NONE : ERR_WRITE;
}

// A destination that cannot be written is reported before the work, not
// after it, and so is a terminal for a binary result; the file itself is
// made when the result is there.
int computation(CalcOptions* opts, const SystemInfo* info, const char* name,
                const TrainData* train) {
  Computation job;
  fill_job(&job, opts);
  const CalcDispatchRow* row = calc_find_row(opts->kind, opts->method);
  SysDest dest;
  if (opts->destination && sys_dest_prepare(&dest, opts->destination) != 0) {
    opt_print_error(ERR_DEST_CREATE);
    return 1;
  }
  if (opts->destination && opts->binary && dest.terminal) {
    opt_print_error(ERR_WRITE);
    return 1;
  }
  std::fputs("\n", stdout);
  mul_init(MP_BASE, static_cast<Index>(job.digits) + row->guard_digits, MP_CACHE_DIGITS,
           opts->no_cache ? 1 : 0, train);
  MpNumber* x = compute(&job, row->driver);
  if (opts->checksum) job.checksum = mp_checksum(x);
  const int err = write_result(opts->destination ? &dest : nullptr, info, name, opts, &job, x);
  if (job.checksum != 0) {
    report_print_stats(stdout, &job, REPORT_NEWLINE);
    report_print_stats(stdout, &job, REPORT_CHECKSUM);
  }
  mp_release(x);
  mp_cleanup();
  if (err == ERR_NONE) return 0;
  opt_print_error(err);
  if (opts->destination && dest.kept) opt_print_kept_result(dest.temp);
  return 1;
}

// The new record serves this run even when it could not be saved. The
// computation that follows reports its own memory, not the training's.
int training(TrainData* train) {
  std::fputs("\n", stdout);
  const int saved = train_run(train, nullptr);
  if (saved != 0) opt_print_error(ERR_TRAIN_SAVE);
  mem_reset_stats();
  return saved != 0 ? 1 : 0;
}

}  // namespace

int calc_integer_digits(Index kind, std::uint64_t argument, UIndex flags) {
  double v = calc_constant_estimate(kind, argument);
  // A kind without a value (or ln 1) has no inverse to size: one digit.
  if (flags & FLAG_INVERSE) v = v > 0 ? 1.0 / v : 0.0;
  return util_decimal_order(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))) + 1;
}

UIndex calc_shown_memory(UIndex limit, UIndex total_virtual, UIndex avail_phys) {
  if (limit == 0) return avail_phys;
  if (limit >= total_virtual) return total_virtual;
  if (limit >= avail_phys || limit >= MEM_MIN_LIMIT) return limit;
  return avail_phys < MEM_MIN_LIMIT ? avail_phys : MEM_MIN_LIMIT;
}

namespace {

// Hours into a run is too late to learn that swap files cannot be made.
int check_swap_dir(const CalcOptions* opts) {
  if (opts->no_swap) return 0;
  const int err = mem_swap_dir_check(opts->swap_path);
  if (err != 0) opt_print_swap_error(opts->swap_path, err);
  return err;
}

void start_memory_manager(const CalcOptions* opts) {
  if (mem_init(opts->memory, opts->no_swap ? nullptr : opts->swap_path)) return;
  sys_raise_mem_error(MEM_ERR_ALLOC, 0, 0, 0, 0);
}

}  // namespace

int calc_work(CalcOptions* opts, TrainData* train) {
  if (check_swap_dir(opts) != 0) return 1;
  sys_set_arith_fp_mode();
  start_memory_manager(opts);
  SystemInfo info;
  const char* name = nullptr;
  fill_sysinfo(&info, &name, opts, train);
  report_print_sysinfo(stdout, &info, name);
  // Saved first, so that the notice says what was done: a save that
  // failed is reported instead.
  const bool save_failed = opts->save && !opt_save_settings(opts, nullptr);
  CalcOptions shown = *opts;
  if (save_failed) shown.save = 0;
  opt_print_notices(stdout, &info, &shown);
  if (save_failed) opt_print_error(ERR_SAVE_SETTINGS);
  if (info.features & CPU_FEATURE_SSE) {
    mem_set_nt_limits(train->xops[TRAIN_XOP_FILL], train->xops[TRAIN_XOP_COPY]);
  }
  fft_configure((info.features & CPU_FEATURE_SSE3) && !opts->no_sse3 ? 1 : 0,
                info.processors > 1 && !opts->no_mt ? 1 : 0);
  g_series_side_by_side = opts->memory == 0;
  int status = save_failed ? 1 : 0;
  if (opts->train && training(train) != 0) status = 1;
  if (opts->digits != 0 && computation(opts, &info, name, train) != 0) status = 1;
  mem_shutdown();
  return status;
}
