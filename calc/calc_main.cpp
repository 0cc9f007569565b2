#include "calc/calc_main.h"

#include <cstdio>

#include "arith/train_data.h"
#include "calc/calc_work.h"
#include "calc/opt_messages.h"
#include "calc/opt_options.h"
#include "calc/opt_settings.h"
#include "calc/opt_texts.h"
#include "calc/ui_banner.h"
#include "platform/sys_dest.h"
#include "platform/ui_tty.h"

#if !VX_64BIT
#include "platform/sys_cpu.h"
#include "platform/sys_version.h"
#endif

namespace {

// The 32-bit build cannot run its SSE2 arithmetic everywhere; it says so
// before touching the settings file or the arguments.
int check_machine() {
#if VX_64BIT
  return ERR_NONE;
#else
  if (!(sys_cpu_features() & CPU_FEATURE_SSE2)) return ERR_SSE2_REQUIRED;
  if (sys_is_win9x()) return ERR_WIN9X;
  return ERR_NONE;
#endif
}

// Built-in training data and saved options first, so that the command
// line overrides what the settings file holds.
int read_settings_and_arguments(TrainData* train, CalcOptions* opts, int argc, char** argv) {
  train_set_defaults(TRAIN_BUILTIN, train);
  train_load(train, nullptr);
  *opts = CalcOptions{};
  opts->kind = -1;
  opts->swap_path = "";
  opt_load_settings(opts, nullptr);
  int err = opt_parse_command_line(opts, argc, argv);
  return err != ERR_NONE ? err : opt_validate(opts);
}

// The usage line, help or licence that could not be written is a failed
// run, not one that showed its text.
int text_status() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  opt_print_error(ERR_WRITE);
  return 1;
}

// A result sent to the program's own standard output or standard error
// (or to another descriptor on the same file) gets that stream to itself,
// from the banner on: a binary result that starts with console lines
// reads back as nothing, and a text one would hold the banner twice. A
// command line refused with an error leaves that stream empty, as it
// leaves a file of that name uncreated.
void give_result_std_stream(const CalcOptions* opts, int err) {
  const bool result = err != ERR_NONE || (opts->digits != 0 && !opts->license && !opts->help);
  if (result && opts->destination) sys_dest_take_std_stream(opts->destination);
}

}  // namespace

int calc_main(int argc, char** argv) {
  TrainData train;
  CalcOptions opts{};
  int err = check_machine();
  const bool settings_read = err == ERR_NONE;
  if (settings_read) err = read_settings_and_arguments(&train, &opts, argc, argv);
  give_result_std_stream(&opts, err);
  ui_newline(stdout);
  ui_print_banner(stdout);
  if (settings_read) opt_check_settings_file(nullptr);
  int status = 0;
  if (err != ERR_NONE) {
    opt_print_error(err);
    status = 1;
  } else if (opts.license) {
    opt_print_license(stdout);
    status = text_status();
  } else if (opts.help) {
    opt_print_usage(stdout, 1);
    status = text_status();
  } else if (opts.digits == 0 && !opts.save && !opts.train) {
    opt_print_usage(stdout, 0);
    status = text_status();
  } else {
    status = calc_work(&opts, &train);
  }
  std::fflush(stdout);
  return status;
}
