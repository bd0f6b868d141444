// The interpreter configured through its public configuration before anything of it runs, and
// started.
#pragma once

#include <string>

#include "interpreter/interpreter_layout.h"
#include "interpreter/python_api.h"
#include "platform/console.h"
#include "platform/host_system.h"

// The environment root is the home; the executable's folder is searched for modules after the
// standard library, and child interpreters start the environment's own interpreter, already
// while site runs. False when the interpreter did not start: standard error then holds the words
// CPython itself would have ended the process with, and what it raised on the way.
bool StartInterpreter(const PythonApi& api, const InterpreterLayout& layout,
                      const std::wstring& envRoot, const std::wstring& exeDirectory,
                      HostSystem& host, Console& console);
