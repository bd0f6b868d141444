// What each end of a run hands back and shows a person or a calling program, and the launcher's
// own lines: one row for each end in the table of end_of_run.cpp (docs/maintaining.md says what
// a new end takes).
#pragma once

#include <string>
#include <string_view>

#include "common/outcome_code.h"
#include "common/run_end.h"
#include "platform/console.h"

// How the trace names the end.
std::wstring_view NameOfEnd(RunEnd end);

// The end's own line, written where the run ends: its "[ERROR " line followed by `detail`, or
// the line of a run the launcher itself failed. Nothing for the other ends.
void WriteEndLine(Console& console, RunEnd end, std::wstring_view detail = {});

// The run's outcome: its end's own, or the script's where the end has none.
OutcomeCode OutcomeOf(RunOutcome run);

// The lines of an end whose outcome is its own and that writes no "[ERROR " line, for an end
// that cannot go through the steps below: the failure line and the "ErrorCode: " line as its
// row has them.
std::wstring LinesOfEnd(RunEnd end);

// Closes the run as its end has it: the "ErrorCode: " line, then the pause prompt and the wait
// when interactive. Allocates nothing on the way to the wait, and raises nothing, so that a run
// out of memory still ends with its line.
void ReportOutcome(Console& console, RunOutcome run, bool interactive);
