// The ways a run ends, the same for the launch sequence and the interpreter's steps. Each end's
// outcome, where the end fixes one, and what it shows a person or a calling program are one row
// of the table in launcher/end_of_run.cpp.
#pragma once

#include <cstddef>

#include "common/outcome_code.h"

enum class RunEnd {
  kDicomPathMissing,
  kScriptMissing,
  // The module could not be imported; the traceback is on standard error.
  kImportFailed,
  // The module has no callable main; when looking it up raised more than a plain missing
  // attribute, that traceback is on standard error.
  kEntryMissing,
  // main's own result, OUTCOME_OUT_OF_RANGE outside the signed 32-bit range.
  kScriptResult,
  // main raised (traceback on standard error) or returned no int.
  kScriptFailed,
  // The interpreter library could not be loaded or started, or the launcher itself failed.
  kLauncherFailed,
  // The script asked for the process to end, with the status it carries.
  kExitRequested,
  // A C++ run time ended the run where no exception may pass (one that a library called by the
  // script let escape): the reason is the run time's, on standard error, and nothing of the run
  // goes on.
  kRunTerminated,
  // A process the script forked came back from the script: it ends with its outcome as its
  // status, silently, as such a child of a plain interpreter does.
  kForkedChildEnded,
  // Not an end: how many there are, which the table of ends must match row for row.
  kCount,
};

inline constexpr std::size_t RUN_END_COUNT = static_cast<std::size_t>(RunEnd::kCount);

// How a run ended. `outcome` is the script's value or status, for the ends whose outcome is
// not their own (main's result, a requested exit, a forked child's); every other end's outcome
// is its row's.
struct RunOutcome {
  RunEnd end;
  OutcomeCode outcome = 0;
};
