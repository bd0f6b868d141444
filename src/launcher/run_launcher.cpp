#include "launcher/run_launcher.h"

#include <memory>
#include <optional>
#include <string>

#include "common/trace.h"
#include "environment/environment_root.h"
#include "environment/library_search.h"
#include "interpreter/script_run.h"
#include "launcher/dicom_directory.h"
#include "launcher/end_of_run.h"
#include "launcher/invocation.h"
#include "launcher/output_encoding.h"
#include "launcher/script_location.h"
#include "platform/abrupt_end.h"

namespace {

constexpr const wchar_t* LAUNCHER_NAME_AND_VERSION = L"landmark-launcher " LAUNCHER_VERSION;

// The interpreter's steps, each handing back how it ended. The end's line is written while the
// interpreter still runs: whatever the script prints while it stops comes after that line.
RunOutcome RunDetectionScript(const std::wstring& envRoot, const std::wstring& dicomDirectory,
                              const std::wstring& exeDirectory, HostSystem& host, Console& console,
                              Trace& trace) {
  // From the first call into the interpreter until it has stopped, a C++ run time may have to end
  // the run.
  const AbruptEndArmed abruptEnd(console, LinesOfEnd(RunEnd::kRunTerminated),
                                 OutcomeOf({RunEnd::kRunTerminated}));
  const std::unique_ptr<DetectionInterpreter> interpreter =
      DetectionInterpreter::Start(envRoot, exeDirectory, host, console, trace);
  if (interpreter == nullptr) {
    WriteEndLine(console, RunEnd::kLauncherFailed);
    return {RunEnd::kLauncherFailed};
  }
  const RunOutcome run = interpreter->RunScript(dicomDirectory, exeDirectory);
  if (!host.IsTheStartedProcess()) {
    (void)interpreter->Stop(run);
    return {RunEnd::kForkedChildEnded, OutcomeOf(run)};
  }
  WriteEndLine(console, run.end);
  const RunOutcome stopped = interpreter->Stop(run);
  host.EndScriptTimers();
  return stopped;
}

RunOutcome RunSteps(const Invocation& invocation, const wchar_t* envRootConstant, HostSystem& host,
                    Console& console, Trace& trace) {
  trace.Step(LAUNCHER_NAME_AND_VERSION, [&] { return host.OwnExecutablePath(); });
  // The interpreter's home, unchanged until the interpreter has stopped.
  const std::wstring envRoot = ResolveEnvironmentRoot(envRootConstant, host);
  trace.Step(L"environment root", envRoot);
  const std::wstring searchPrefix = PrepareLibrarySearch(envRoot, host);
  trace.Step(L"library folders, also in front of PATH", searchPrefix);
  console.ConfigureConsole();

  const std::wstring dicomDirectory = AcquireDicomDirectory(invocation, console);
  trace.Step(invocation.passedFolder != nullptr ? L"DICOM folder, passed" : L"DICOM folder, typed",
             dicomDirectory);
  if (dicomDirectory.empty()) {
    WriteEndLine(console, RunEnd::kDicomPathMissing);
    return {RunEnd::kDicomPathMissing};
  }
  const ScriptLocation location = LocateScript(host);
  trace.Step(L"script beside the launcher", location.found ? location.exeDirectory : L"none");
  if (!location.found) {
    WriteEndLine(console, RunEnd::kScriptMissing, location.compiledPath);
    return {RunEnd::kScriptMissing};
  }
  return RunDetectionScript(envRoot, dicomDirectory, location.exeDirectory, host, console, trace);
}

}  // namespace

OutcomeCode RunLauncher(int argc, const wchar_t* const* argv, const wchar_t* envRootConstant,
                        HostSystem& host, Console& console) {
  const Invocation invocation = ReadInvocation(argc, argv);
  host.RaiseProcessPriority();
  RunOutcome result{RunEnd::kLauncherFailed};
  std::optional<Trace> trace;
  try {
    trace.emplace(host, console);
    ApplyRequestedOutputEncoding(host, console);
    result = RunSteps(invocation, envRootConstant, host, console, *trace);
    trace->Step(L"outcome", [&] {
      return std::to_wstring(OutcomeOf(result)) + L", " + std::wstring(NameOfEnd(result.end));
    });
  } catch (...) {
    // Whatever was built on the way has been released by now, the interpreter stopped.
    return EndWithLauncherFailure(console, invocation.interactive);
  }
  ReportOutcome(console, result, invocation.interactive);
  return OutcomeOf(result);
}

OutcomeCode EndWithLauncherFailure(Console& console, bool interactive) {
  try {
    // All the launcher's own code can raise is memory running out.
    console.WriteDiagnostic(L"Out of memory\n");
  } catch (...) {
    // Not even the reason could be written; the lines below take no memory.
  }
  try {
    WriteEndLine(console, RunEnd::kLauncherFailed);
  } catch (...) {
    // Not even the line could be written; the report below still tries.
  }
  ReportOutcome(console, {RunEnd::kLauncherFailed}, interactive);
  return OutcomeOf({RunEnd::kLauncherFailed});
}
