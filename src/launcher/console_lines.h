// The launcher's console lines. Every line goes to standard output, ends with a line end and is
// flushed at once, so nothing of it can be lost when the run ends.
#pragma once

#include <string_view>

#include "platform/console.h"

void WriteLine(Console& console, std::wstring_view text);

// Waits for one key through the same input as the prompt; returns at once at the end of input.
void WaitForKey(Console& console);
