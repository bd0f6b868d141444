#include "launcher/run_launcher.h"

#include <string>

#include "environment/env_root.h"
#include "environment/library_search.h"
#include "environment/process_setup.h"
#include "interpreter/script_invocation.h"
#include "launcher/console_report.h"
#include "launcher/dicom_directory.h"
#include "launcher/script_location.h"

namespace {

constexpr std::wstring_view DICOM_PATH_MISSING_MESSAGE = L"] DICOM 경로 없음";
constexpr std::wstring_view SCRIPT_MISSING_MESSAGE = L"] 스크립트 없음: ";
constexpr std::wstring_view UNKNOWN_ERROR_TEXT = L"Unknown error occurred";

}  // namespace

OutcomeCode RunLauncher(int argc, const wchar_t* const* argv, PlatformOps& ops) {
  const bool interactive = (argc == 1);
  RaiseProcessPriority(ops);
  // The interpreter keeps a pointer to this as its home until it is stopped.
  const std::wstring envRoot(ENV_ROOT);
  PrepareLibrarySearch(envRoot, ops);
  ConfigureConsole(ops);

  OutcomeCode outcome = OUTCOME_UNEXPECTED;
  try {
    const std::wstring dicomDirectory = AcquireDicomDirectory(argc, argv, ops);
    if (dicomDirectory.empty()) {
      WriteErrorLine(ops, OUTCOME_DICOM_PATH_MISSING, DICOM_PATH_MISSING_MESSAGE);
      if (interactive) {
        WaitForKey(ops);
      }
      return OUTCOME_DICOM_PATH_MISSING;
    }
    const ScriptLocation location = LocateScript(ops);
    if (!location.found) {
      std::wstring message(SCRIPT_MISSING_MESSAGE);
      message += location.compiledPath;
      WriteErrorLine(ops, OUTCOME_SCRIPT_MISSING, message);
      return OUTCOME_SCRIPT_MISSING;
    }
    outcome = RunDetectionScript(envRoot, dicomDirectory, location.exeDirectory, ops);
  } catch (...) {
    WriteLine(ops, UNKNOWN_ERROR_TEXT);
    outcome = OUTCOME_UNEXPECTED;
  }

  ReportOutcome(ops, outcome, interactive);
  return outcome;
}
