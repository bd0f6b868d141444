#include "interpreter/running_interpreter.h"

#include "interpreter/interpreter_library.h"

RunningInterpreter::RunningInterpreter(const PythonApi& api, Console& console) : api_(api) {
  PyConfigStorage config{};
  api_._PyConfig_InitCompatConfig(&config);
  const InterpreterStatus status = api_.Py_InitializeFromConfig(&config);
  // The interpreter keeps its own copy; whatever the configuration holds is released, on
  // failure too, as CPython's embedding examples do.
  api_.PyConfig_Clear(&config);
  started_ = api_.PyStatus_Exception(status) == 0;
  if (!started_) {
    console.WriteDiagnostic(L"Fatal Python error: " + WidenAscii(status.function) + L": " +
                            WidenAscii(status.message) + L"\n");
  }
}

RunningInterpreter::~RunningInterpreter() {
  if (started_) {
    (void)api_.Py_FinalizeEx();
  }
}
