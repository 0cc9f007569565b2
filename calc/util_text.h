// Small text routines shared by the option parsers of both programs.
#pragma once

#include "platform/sys_types.h"

// A name list is a run of NUL-terminated names closed by an empty name,
// written as one literal: "none\0row\0block\0".

// Folds "A" to "Z" to lower case and leaves every other code alone, so
// that the result does not depend on the locale.
int util_to_lower(int c);

// The n-th name of a name list (the first for n <= 0), or null when the
// list has fewer names.
const char* util_list_item(const char* names, Index n);
