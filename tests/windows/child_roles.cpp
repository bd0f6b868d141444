// What a child copy of the test executable does: one piece of the launcher on the real
// console calls, its results written as wide lines on standard output.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "child_process.h"
#include "environment/library_search.h"
#include "launcher/dicom_directory.h"
#include "launcher/end_of_run.h"
#include "launcher/script_location.h"

namespace {

int ConsoleLines(HostSystem& /*host*/, Console& console) {
  console.ConfigureConsole();
  WriteEndLine(console, RunEnd::kDicomPathMissing);
  ReportOutcome(console, {RunEnd::kScriptResult, -7}, true);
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

// The C runtime's wide copy: msvcrt exports the table, ucrtbase a function giving its address.
wchar_t** RuntimeEnvironment() {
  HMODULE runtime = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&_wputenv_s)), &runtime);
  using TableAddress = wchar_t*** (*)();
  if (const FARPROC function = GetProcAddress(runtime, "__p__wenviron")) {
    return *reinterpret_cast<TableAddress>(reinterpret_cast<void*>(function))();
  }
  return *reinterpret_cast<wchar_t***>(
      reinterpret_cast<void*>(GetProcAddress(runtime, "_wenviron")));
}

// Every entry of `name`, in any spelling, that the system's block and this process's own C
// runtime hold after SetEnvironment: "system N=" and "runtime N=" lines, each with the entry.
int SetEnvironmentSpelled(HostSystem& host, Console& console, int argc, wchar_t** argv) {
  const std::wstring name = argv[2];
  (void)_wgetenv(L"");  // Wine's ucrtbase makes its copy only now; Windows' at start-up
  host.SetEnvironment(name, argc >= 4 ? std::optional<std::wstring>(argv[3]) : std::nullopt);
  const auto named = [&](const wchar_t* entry) {
    const std::wstring_view text(entry);
    const std::wstring_view entryName = text.substr(0, text.find(L'=', 1));
    return CompareStringOrdinal(entryName.data(), static_cast<int>(entryName.size()), name.data(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
  };
  console.ConfigureConsole();
  int count = 0;
  wchar_t* const block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (named(entry)) {
      WriteLine(console, L"system " + std::to_wstring(++count) + L"=" + entry);
    }
  }
  FreeEnvironmentStringsW(block);
  count = 0;
  for (wchar_t** entry = RuntimeEnvironment(); entry != nullptr && *entry != nullptr; ++entry) {
    if (named(*entry)) {
      WriteLine(console, L"runtime " + std::to_wstring(++count) + L"=" + *entry);
    }
  }
  return 0;
}

// The C runtime's own mode of a descriptor, read by setting one and setting it back.
std::wstring ModeOf(int descriptor) {
  const int mode = _setmode(descriptor, _O_BINARY);
  (void)_setmode(descriptor, mode);
  wchar_t text[16];
  (void)std::swprintf(text, 16, L"0x%x", static_cast<unsigned>(mode));
  return text;
}

// The modes of the C runtime's standard input and output before and after the console is set up,
// and a narrow line printed through the C runtime after it, as an extension module would.
int StreamModes(HostSystem& /*host*/, Console& console) {
  const std::wstring inputBefore = ModeOf(_fileno(stdin));
  const std::wstring outputBefore = ModeOf(_fileno(stdout));
  console.ConfigureConsole();
  WriteLine(console, L"stdin_before=" + inputBefore);
  WriteLine(console, L"stdin_after=" + ModeOf(_fileno(stdin)));
  WriteLine(console, L"stdout_before=" + outputBefore);
  WriteLine(console, L"stdout_after=" + ModeOf(_fileno(stdout)));
  console.FlushOutput();
  (void)std::printf("narrow=%s\n", "printf");
  (void)std::fflush(stdout);
  return 0;
}

// A parent that read raw keys and left its console's input mode at 0: starts `launcher` on the
// same console, waits for it, and shows the mode it finds afterwards. Ends as the launcher did.
int RawConsoleParent(HostSystem& /*host*/, Console& console, const std::wstring& launcher) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (SetConsoleMode(input, 0) == 0) {
    return -2;
  }
  std::wstring commandLine = L"\"" + launcher + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(launcher.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &process) == 0) {
    return -3;
  }
  CloseHandle(process.hThread);
  DWORD exitCode = 0;
  (void)WaitForSingleObject(process.hProcess, INFINITE);
  (void)GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  DWORD mode = 0xffff;
  (void)GetConsoleMode(input, &mode);
  WriteLine(console, L"parent: input mode " + std::to_wstring(mode));
  console.FlushOutput();
  return static_cast<int>(exitCode);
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
  if (role == L"--child-stream-modes") {
    return StreamModes(*host, *console);
  }
  if (role == L"--child-raw-console-parent" && argc >= 3) {
    return RawConsoleParent(*host, *console, argv[2]);
  }
  if (role == L"--child-locate") {
    return Locate(*host, *console);
  }
  if (role == L"--child-library-search-path" && argc >= 3) {
    return LibrarySearchPath(*host, *console, argv[2]);
  }
  if (role == L"--child-set-environment" && argc >= 3) {
    return SetEnvironmentSpelled(*host, *console, argc, argv);
  }
  return -1;
}
