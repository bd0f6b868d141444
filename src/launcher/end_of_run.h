// The ways a run ends, and what each shows a person or a calling program. A new outcome is one
// end here and one row of the table in end_of_run.cpp.
#pragma once

#include <string_view>

#include "common/outcome_code.h"
#include "platform/console.h"

enum class RunEnd {
  kDicomPathMissing,
  kScriptMissing,
  kImportFailed,
  kEntryMissing,
  // main's own result, -1 when out of range, 999 when it raised or returned no int.
  kScriptResult,
  // The interpreter library could not be loaded or started, or the launcher itself failed.
  kLauncherFailed,
  // The script asked for the process to end, with the status it carries.
  kExitRequested,
  // A process the script forked came back from the script: it ends with its outcome as its
  // status, silently, as such a child of a plain interpreter does.
  kForkedChildEnded,
};

// How the trace names the end.
std::wstring_view NameOfEnd(RunEnd end);

// The end's own line, written where the run ends: its "[ERROR " line followed by `detail`, or
// the line of a run the launcher itself failed. Nothing for the other ends.
void WriteEndLine(Console& console, RunEnd end, std::wstring_view detail = {});

// Closes the run as its end has it: the "ErrorCode: " line, then the pause prompt and the wait
// when interactive. Allocates nothing on the way to the wait, and raises nothing, so that a run
// out of memory still ends with its line.
void ReportOutcome(Console& console, RunEnd end, OutcomeCode outcome, bool interactive);
