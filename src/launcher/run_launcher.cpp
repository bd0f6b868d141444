#include "launcher/run_launcher.h"

#include <string>

#include "common/console_lines.h"
#include "environment/library_search.h"
#include "interpreter/script_invocation.h"
#include "launcher/dicom_directory.h"
#include "launcher/invocation.h"
#include "launcher/script_location.h"

OutcomeCode RunLauncher(int argc, const wchar_t* const* argv, const wchar_t* envRootConstant,
                        HostSystem& host, Console& console) {
  const Invocation invocation = ReadInvocation(argc, argv);
  host.RaiseProcessPriority();
  // The interpreter's home, which must stay unchanged until the interpreter has stopped.
  const std::wstring envRoot(envRootConstant);
  PrepareLibrarySearch(envRoot, host);
  console.ConfigureConsole();

  OutcomeCode outcome = OUTCOME_UNEXPECTED;
  try {
    const std::wstring dicomDirectory = AcquireDicomDirectory(invocation, console);
    if (dicomDirectory.empty()) {
      WriteErrorLine(console, OUTCOME_DICOM_PATH_MISSING);
      if (invocation.interactive) {
        WaitForKey(console);
      }
      return OUTCOME_DICOM_PATH_MISSING;
    }
    const ScriptLocation location = LocateScript(host);
    if (!location.found) {
      WriteErrorLine(console, OUTCOME_SCRIPT_MISSING, location.compiledPath);
      return OUTCOME_SCRIPT_MISSING;
    }
    outcome = RunDetectionScript(envRoot, dicomDirectory, location.exeDirectory, host, console);
  } catch (...) {
    WriteUnknownError(console);
    outcome = OUTCOME_UNEXPECTED;
  }

  ReportOutcome(console, outcome, invocation.interactive);
  return outcome;
}
