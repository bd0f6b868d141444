// The launcher's console lines. Every line goes to standard output, ends with a line end and is
// flushed at once, so nothing of it can be lost when the interpreter ends the process.
#pragma once

#include <string_view>

#include "common/outcome_code.h"
#include "platform/console.h"

void WriteLine(Console& console, std::wstring_view text);

// Writes "[ERROR ", the code, its message from the outcome table, then `detail` (the path on
// the 103 line).
void WriteErrorLine(Console& console, OutcomeCode code, std::wstring_view detail = {});

// Writes the line of a run that failed in the launcher itself rather than in the script.
void WriteUnknownError(Console& console);

// Writes the "ErrorCode: " line and, when interactive, the pause prompt, then waits for a key.
void ReportOutcome(Console& console, OutcomeCode outcome, bool interactive);

// Waits for one key through the same input as the prompt; returns at once at the end of input.
void WaitForKey(Console& console);
