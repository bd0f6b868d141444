// What a child copy of the test executable does: one piece of the launcher on the real
// console calls, its results written as wide lines on standard output.
#include <memory>
#include <string>

#include "child_process.h"
#include "common/console_lines.h"
#include "launcher/dicom_directory.h"
#include "launcher/script_location.h"

namespace {

int ConsoleLines(HostSystem& /*host*/, Console& console) {
  console.ConfigureConsole();
  WriteErrorLine(console, 201);
  ReportOutcome(console, -7, true);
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

}  // namespace

int RunChildRole(const std::wstring& role, int /*argc*/, wchar_t** /*argv*/) {
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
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
  return -1;
}
