// The one run of the embedded interpreter, as steps that each hand back how they ended: load and
// start the interpreter, import the detection script and call its main, stop the interpreter.
// Each hands back the run's own end; what a person or a calling program sees of it is decided by
// the launch sequence.
#pragma once

#include <memory>
#include <string>

#include "common/run_end.h"
#include "common/trace.h"
#include "interpreter/interpreter_library.h"
#include "platform/console.h"
#include "platform/host_system.h"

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

  // Imports the detection script and calls its main with the two folders: kScriptResult,
  // kScriptFailed, kImportFailed, kEntryMissing, or kExitRequested when the script raised
  // SystemExit. The interpreter stays running: whatever it prints while it stops comes after the
  // launcher's line for this end.
  RunOutcome RunScript(const std::wstring& dicomDirectory, const std::wstring& exeDirectory);
  // Stops the interpreter and hands back the run's outcome as the shutdown leaves it: a requested
  // exit whose shutdown failed ends with 120, as a plain interpreter's does.
  RunOutcome Stop(RunOutcome run);

 private:
  DetectionInterpreter(std::unique_ptr<InterpreterLibrary> library, SystemFamily family,
                       Trace& trace);
  // False when the shutdown failed, as when the script's buffered output could not be written.
  bool Finalize();

  std::unique_ptr<InterpreterLibrary> library_;
  // How the interpreter's paths read: the host's family.
  SystemFamily family_;
  Trace& trace_;
  bool running_ = true;
};
