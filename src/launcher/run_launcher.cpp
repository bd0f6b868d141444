#include "launcher/run_launcher.h"

#include <string>

#include "common/console_lines.h"
#include "environment/env_root.h"
#include "environment/library_search.h"
#include "environment/process_setup.h"
#include "interpreter/script_invocation.h"
#include "launcher/dicom_directory.h"
#include "launcher/script_location.h"

namespace {

constexpr std::wstring_view DICOM_PATH_MISSING_MESSAGE = L"] DICOM 경로 없음";
constexpr std::wstring_view SCRIPT_MISSING_MESSAGE = L"] 스크립트 없음: ";

}  // namespace

OutcomeCode RunLauncher(int argc, const wchar_t* const* argv, HostSystem& host, Console& console) {
  const bool interactive = (argc == 1);
  RaiseProcessPriority(host);
  // The interpreter keeps a pointer to this as its home until it is stopped.
  const std::wstring envRoot(ENV_ROOT);
  PrepareLibrarySearch(envRoot, host);
  ConfigureConsole(host);

  OutcomeCode outcome = OUTCOME_UNEXPECTED;
  try {
    const std::wstring dicomDirectory = AcquireDicomDirectory(argc, argv, console);
    if (dicomDirectory.empty()) {
      WriteErrorLine(console, OUTCOME_DICOM_PATH_MISSING, DICOM_PATH_MISSING_MESSAGE);
      if (interactive) {
        WaitForKey(console);
      }
      return OUTCOME_DICOM_PATH_MISSING;
    }
    const ScriptLocation location = LocateScript(host);
    if (!location.found) {
      std::wstring message(SCRIPT_MISSING_MESSAGE);
      message += location.compiledPath;
      WriteErrorLine(console, OUTCOME_SCRIPT_MISSING, message);
      return OUTCOME_SCRIPT_MISSING;
    }
    outcome = RunDetectionScript(envRoot, dicomDirectory, location.exeDirectory, host, console);
  } catch (...) {
    WriteUnknownError(console);
    outcome = OUTCOME_UNEXPECTED;
  }

  ReportOutcome(console, outcome, interactive);
  return outcome;
}
