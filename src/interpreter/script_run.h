// The one run of the embedded interpreter, as steps that each hand back how they ended: load and
// start the interpreter, import the detection script and call its main, stop the interpreter.
// What a person or a calling program sees of each end is decided by the launch sequence.
#pragma once

#include <memory>
#include <string>

#include "common/outcome_code.h"
#include "common/trace.h"
#include "interpreter/interpreter_library.h"
#include "platform/console.h"
#include "platform/host_system.h"

enum class ScriptEnd {
  // main returned; the value is its int, OUTCOME_OUT_OF_RANGE outside the signed 32-bit range,
  // or OUTCOME_UNEXPECTED when it raised (traceback on standard error) or returned no int.
  kReturned,
  // The module could not be imported; the traceback is on standard error.
  kImportFailed,
  // The module has no callable main; when looking it up raised more than a plain missing
  // attribute, that traceback is on standard error.
  kEntryMissing,
  // The script raised SystemExit; the value is the exit status it carries.
  kExitRequested,
};

struct ScriptRun {
  ScriptEnd end;
  OutcomeCode value;
};

class DetectionInterpreter {
 public:
  // Loads the interpreter library from the environment and starts the interpreter; null when
  // either fails, the reason on standard error.
  static std::unique_ptr<DetectionInterpreter> Start(const std::wstring& envRoot,
                                                     const std::wstring& exeDirectory,
                                                     HostSystem& host, Console& console,
                                                     Trace& trace);
  // Stops the interpreter if Stop has not.
  ~DetectionInterpreter();
  DetectionInterpreter(const DetectionInterpreter&) = delete;
  DetectionInterpreter& operator=(const DetectionInterpreter&) = delete;

  // Imports the detection script and calls its main with the two folders. The interpreter stays
  // running: whatever it prints while it stops comes after the launcher's line for this end.
  ScriptRun RunScript(const std::wstring& dicomDirectory, const std::wstring& exeDirectory);
  // Stops the interpreter; false when its shutdown failed, as when the script's buffered output
  // could not be written.
  bool Stop();

 private:
  DetectionInterpreter(std::unique_ptr<InterpreterLibrary> library, Trace& trace);

  std::unique_ptr<InterpreterLibrary> library_;
  Trace& trace_;
  bool running_ = true;
};
