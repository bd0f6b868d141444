// What the launcher does with an exception a script left pending.
#pragma once

#include <optional>

#include "interpreter/python_api.h"

// Prints the traceback through sys.excepthook, as PyErr_Print does, and clears it. A SystemExit,
// raised by the script or by its own excepthook, is not printed: its status is handed back, so
// that it ends the run whatever the caller's environment asks of the interpreter (with
// PYTHONINSPECT set, PyErr_Print would keep the process alive).
std::optional<int> ReportPendingError(const PythonApi& api);

// Shows the pending exception on sys.stderr without calling any hook, as CPython shows the
// exception behind a fatal error, and clears it.
void DisplayPendingError(const PythonApi& api);
