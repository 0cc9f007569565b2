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
void opt_save_settings(const CalcOptions* opts, const char* base_name);
