// How the launcher reports the exception a script left pending.
#pragma once

#include "interpreter/python_api.h"

// Prints the traceback on the interpreter's standard error. A SystemExit instead ends the
// process with the status it carries, whatever the caller's environment asks of the
// interpreter: with PYTHONINSPECT set, PyErr_Print alone would keep the process alive.
void PrintPendingError(const PythonApi& api);
