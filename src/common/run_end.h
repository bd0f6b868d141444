// The ways a run ends, the same for the launch sequence and the interpreter's steps. What each
// end shows a person or a calling program is one row of the table in launcher/end_of_run.cpp.
#pragma once

#include "common/outcome_code.h"

enum class RunEnd {
  kDicomPathMissing,
  kScriptMissing,
  // The module could not be imported; the traceback is on standard error.
  kImportFailed,
  // The module has no callable main; when looking it up raised more than a plain missing
  // attribute, that traceback is on standard error.
  kEntryMissing,
  // main's own result, OUTCOME_OUT_OF_RANGE outside the signed 32-bit range, OUTCOME_UNEXPECTED
  // when it raised (traceback on standard error) or returned no int.
  kScriptResult,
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
};

// How a run ended and the outcome it hands back.
struct RunOutcome {
  RunEnd end;
  OutcomeCode outcome;
};
