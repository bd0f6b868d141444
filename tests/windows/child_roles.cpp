// What a child copy of the test executable does: one piece of the launcher on the real
// console calls, its results written as wide lines on standard output.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "child_process.h"
#include "launcher/console_lines.h"
#include "launcher/end_of_run.h"
#include "environment/library_search.h"
#include "launcher/dicom_directory.h"
#include "launcher/script_location.h"

namespace {

int ConsoleLines(HostSystem& /*host*/, Console& console) {
  console.ConfigureConsole();
  WriteEndLine(console, RunEnd::kDicomPathMissing);
  ReportOutcome(console, RunEnd::kScriptResult, -7, true);
  return 0;
}

int Prompt(HostSystem& /*host*/, Console& console) {
  console.ConfigureConsole();
  const wchar_t* argv[] = {L"launcher", nullptr};
  const std::wstring value = AcquireDicomDirectory(ReadInvocation(1, argv), console);
  WriteLine(console, L"[" + value + L"]");
  return 0;
}

int Locate(HostSystem& host, Console& console) {
  console.ConfigureConsole();
  const ScriptLocation location = LocateScript(host);
  WriteLine(console, L"exe=" + location.exeDirectory);
  WriteLine(console, L"compiled=" + location.compiledPath);
  WriteLine(console, L"source=" + location.sourcePath);
  WriteLine(console, L"found=" + std::to_wstring(location.found));
  return 0;
}

// PATH as this process's own C runtime and the system each hold it right after the library
// search is prepared, before anything else writes the environment. The C runtime's copy was
// taken at start-up: only a write that reaches it shows there.
int LibrarySearchPath(HostSystem& host, Console& console, const std::wstring& root) {
  // Windows makes the copy when a wmain program starts; Wine's ucrtbase only at its first use,
  // which then had to come before.
  (void)_wgetenv(L"PATH");
  PrepareLibrarySearch(root, host);
  const wchar_t* const runtime = _wgetenv(L"PATH");
  std::wstring system(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  system.resize(GetEnvironmentVariableW(L"PATH", system.data(), static_cast<DWORD>(system.size())));
  console.ConfigureConsole();
  WriteLine(console, runtime == nullptr ? L"runtime unset" : L"runtime=" + std::wstring(runtime));
  WriteLine(console, L"system=" + system);
  return 0;
}

}  // namespace

int RunChildRole(const std::wstring& role, int argc, wchar_t** argv) {
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(argv[0]);
  const std::unique_ptr<Console> console = CreateNativeConsole();
  if (role == L"--child-console-lines") {
    return ConsoleLines(*host, *console);
  }
  if (role == L"--child-prompt") {
    return Prompt(*host, *console);
  }
  if (role == L"--child-locate") {
    return Locate(*host, *console);
  }
  if (role == L"--child-library-search-path" && argc >= 3) {
    return LibrarySearchPath(*host, *console, argv[2]);
  }
  return -1;
}
