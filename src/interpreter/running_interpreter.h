// The interpreter, started from the configuration Py_Initialize itself uses, and stopped again
// when this goes out of scope.
#pragma once

#include "interpreter/python_api.h"
#include "platform/console.h"

class RunningInterpreter {
 public:
  // A failure to start is handed back instead of ending the process; standard error then holds
  // the words CPython itself would have ended the process with.
  RunningInterpreter(const PythonApi& api, Console& console);
  // Py_FinalizeEx runs on every way out once the interpreter has started.
  ~RunningInterpreter();
  RunningInterpreter(const RunningInterpreter&) = delete;
  RunningInterpreter& operator=(const RunningInterpreter&) = delete;

  bool Started() const { return started_; }

 private:
  const PythonApi& api_;
  bool started_ = false;
};
