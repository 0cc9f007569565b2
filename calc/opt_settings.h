// The "Options" section of the settings file: saved defaults that the
// command line overrides.
#pragma once

#include <cstddef>

#include "calc/opt_options.h"

// The layout as the settings file holds it: "default", "raw", or the six
// fields joined by commas with absent fields left empty.
void opt_format_fancy(const FancyLayout* layout, char* out, std::size_t size);

// base_name null: the settings file named after the running program.
void opt_load_settings(CalcOptions* opts, const char* base_name);
// 1 when every key was written, 0 when the file could not be written.
int opt_save_settings(const CalcOptions* opts, const char* base_name);

// Says so on standard error and returns 0 when something other than a
// settings file stands at the settings file's path (a device, a FIFO, a
// huge file): every read then takes it for a missing file.
int opt_check_settings_file(const char* base_name);
