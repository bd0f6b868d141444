// The whole landmark-launcher.exe under Wine against the interpreter stand-in in a test
// environment root: every outcome and its lines, byte for byte, where the launcher's UTF-16LE
// lines with CR LF meet the interpreter's UTF-8 output on one stream, and what the interpreter
// sees of the process the launcher prepared.
#include <gtest/gtest.h>

#include <windows.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "environment/library_search.h"
#include "interpreter/python_api_list.h"
#include "platform/host_system.h"

namespace {

namespace fs = std::filesystem;

// The launcher's own text, as it reaches a pipe.
std::string Launcher(const std::wstring& text) { return Utf16Bytes(text); }

// The interpreter's text, as its UTF-8 stream writes it.
std::string Interpreter(const std::string& utf8) { return utf8; }

struct RunCase {
  std::string name;
  std::vector<std::string> directives;  // the fixture script's "# stand-in:" lines
  std::vector<std::wstring> arguments;
  std::wstring typed;
  // Here, in the directives and in stderrHas "{dir}" and "{env}" stand for the folders, in UTF-8
  // or UTF-16, and here and in stderrHas "{path}" for the test's PATH, in UTF-8.
  std::string expectedOut;
  unsigned long exitCode;
  std::string stderrHas;  // empty: standard error stays empty
  // Set in the environment the launcher is started with.
  std::vector<std::pair<std::wstring, std::wstring>> environment = {};
  // A file the script writes in its folder, and every byte it must hold afterwards.
  std::pair<std::wstring, std::string> writtenFile = {};
  // "name=value" entries that replace every spelling of their names in the launcher's block.
  std::vector<std::wstring> spelledEnvironment = {};
};

// Sets variables for the launcher to inherit and removes them again.
class InheritedEnvironment {
 public:
  explicit InheritedEnvironment(const std::vector<std::pair<std::wstring, std::wstring>>& values)
      : values_(values) {
    for (const auto& [name, value] : values_) {
      SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
  }
  ~InheritedEnvironment() {
    for (const auto& entry : values_) {
      SetEnvironmentVariableW(entry.first.c_str(), nullptr);
    }
  }
  InheritedEnvironment(const InheritedEnvironment&) = delete;
  InheritedEnvironment& operator=(const InheritedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::wstring, std::wstring>> values_;
};

void PrintTo(const RunCase& testCase, std::ostream* out) { *out << testCase.name; }

const std::wstring FOLDER = L"C:\\자료\\환자 01";
const std::string FOLDER_UTF8 = "C:\\\xEC\x9E\x90\xEB\xA3\x8C\\\xED\x99\x98\xEC\x9E\x90 01";

std::string Echo() { return Launcher(L"DICOM 경로: " + FOLDER + L"\r\n"); }
std::string Outcome(const std::wstring& code) { return Launcher(L"ErrorCode: " + code + L"\r\n"); }

RunCase Returns(const std::string& name, const std::string& value, const std::wstring& shown,
                unsigned long exitCode) {
  return {name, {"main return " + value}, {FOLDER}, L"", Echo() + Outcome(shown), exitCode, ""};
}

// The environment's library folders as the launcher puts them in front of PATH, "{env}" for the
// root.
std::string PathPrefix() {
  std::string prefix;
  for (const wchar_t character : BuildSearchPrefix(L"{env}", SystemFamily::kWindows)) {
    prefix += static_cast<char>(character);  // the folders' names are ASCII
  }
  return prefix;
}

// The caller's block holds each name the launcher writes in two spellings, in this order; PATH
// keeps the value the system reads, the first.
RunCase SpelledTwice(const std::string& name, const std::vector<std::wstring>& block,
                     const std::string& callersPath) {
  RunCase c{name,
            {"main env PYTHONIOENCODING", "main env PYTHONHOME", "main env PATH"},
            {FOLDER},
            L"",
            Echo() +
                Interpreter("PYTHONIOENCODING=utf-8\r\nPYTHONHOME unset\r\n"
                            "PATH=" +
                            PathPrefix() + ";" + callersPath + "\r\n") +
                Outcome(L"0"),
            0,
            ""};
  c.spelledEnvironment = block;
  return c;
}

std::vector<RunCase> Cases() {
  return {
      // os.environ keeps the last of two spellings, the system's calls change the first.
      SpelledTwice("spelled_twice_upper_case_first",
                   {L"PATH=C:\\first", L"Path=C:\\second", L"PYTHONIOENCODING=latin-1",
                    L"PythonIOEncoding=latin-1", L"PYTHONHOME=C:\\stale", L"PythonHome=C:\\stale"},
                   "C:\\first"),
      SpelledTwice("spelled_twice_mixed_case_first",
                   {L"Path=C:\\second", L"PATH=C:\\first", L"PythonIOEncoding=latin-1",
                    L"PYTHONIOENCODING=latin-1", L"PythonHome=C:\\stale", L"PYTHONHOME=C:\\stale"},
                   "C:\\second"),
      Returns("returns_zero", "0", L"0", 0),
      Returns("returns_five", "5", L"5", 5),
      Returns("returns_negative", "-7", L"-7", static_cast<unsigned long>(-7)),
      Returns("returns_true", "True", L"1", 1),
      Returns("returns_int32_min", "-2147483648", L"-2147483648", 0x80000000UL),
      Returns("returns_above_int32", "2147483648", L"-1", 0xFFFFFFFFUL),
      Returns("returns_str", "'5'", L"999", 999),
      Returns("returns_none", "None", L"999", 999),
      Returns("returns_own_103", "103", L"103", 103),
      {"main_raises",
       {"main raise boom in main"},
       {FOLDER},
       L"",
       Echo() + Outcome(L"999"),
       999,
       "RuntimeError: boom in main\r\n"},
      {"import_raises_after_printing",
       {"import print loading", "import raise boom at import"},
       {FOLDER},
       L"",
       Echo() + Interpreter("loading\r\n") + Launcher(L"[ERROR 105] 모듈 임포트 실패\r\n") +
           Outcome(L"105"),
       105,
       "Traceback (most recent call last):\r\n"},
      // What the script printed before it set sys.stdout to None still precedes the launcher's
      // line: sys.__stdout__ holds it.
      {"stdout_set_to_none_at_import_after_printing",
       {"import print top", "import stdout-none", "import raise boom at import"},
       {FOLDER},
       L"",
       Echo() + Interpreter("top\r\n") + Launcher(L"[ERROR 105] 모듈 임포트 실패\r\n") +
           Outcome(L"105"),
       105,
       "RuntimeError: boom at import\r\n"},
      {"main_missing",
       {"module no-main"},
       {FOLDER},
       L"",
       Echo() + Launcher(L"[ERROR 104] main() 함수 없음\r\n") + Outcome(L"104"),
       104,
       ""},
      {"main_not_callable",
       {"module main-not-callable"},
       {FOLDER},
       L"",
       Echo() + Launcher(L"[ERROR 104] main() 함수 없음\r\n") + Outcome(L"104"),
       104,
       ""},
      {"exit_at_import",
       {"import print bye soon", "import exit 3"},
       {FOLDER},
       L"",
       Echo() + Interpreter("bye soon\r\n"),
       3,
       ""},
      {"exit_in_main_with_text", {"main exit 'bye'"}, {FOLDER}, L"", Echo(), 1, "bye\r\n"},
      // The interpreter's UTF-8 and the launcher's UTF-16 in one stream, in the order written.
      {"korean_output_between_the_lines",
       {"main print \xEC\x95\x88\xEB\x85\x95", "main args", "main return 2"},
       {FOLDER},
       L"",
       Echo() +
           Interpreter("\xEC\x95\x88\xEB\x85\x95\r\ndicom=" + FOLDER_UTF8 + "\r\nexe={dir}\r\n") +
           Outcome(L"2"),
       2,
       ""},
      {"interactive_pause_after_the_interpreter",
       {"main print done"},
       {},
       FOLDER + L"\r\nk",
       Launcher(L"DICOM directory: \r\n") + Interpreter("done\r\n") +
           Launcher(L"ErrorCode: 0\r\n아무 키나 누르세요..."),
       0,
       ""},
      // A stale PYTHONHOME of the caller's reaches neither the interpreter nor its children.
      {"environment_the_interpreter_sees",
       {"main env PYTHONIOENCODING", "main env PYTHONHOME", "main env PATH", "main priority",
        "main prefix"},
       {FOLDER},
       L"",
       Echo() +
           Interpreter("PYTHONIOENCODING=utf-8\r\nPYTHONHOME unset\r\n"
                       "PATH=" +
                       PathPrefix() + ";{path}\r\npriority=0x80\r\nprefix={env}\r\n") +
           Outcome(L"0"),
       0,
       "",
       {{L"PYTHONHOME", L"C:\\stale\\home"}}},
      // Spawned children start the environment's interpreter, never the launcher.
      {"child_interpreters_start_the_environments_python",
       {"main executable"},
       {FOLDER},
       L"",
       Echo() + Interpreter("executable={env}/python.exe\r\nbase_executable={env}/python.exe\r\n") +
           Outcome(L"0"),
       0,
       ""},
      // What follows the folder's line on standard input is the script's.
      {"script_reads_what_follows_the_folder_line",
       {"main stdin"},
       {},
       FOLDER + L"\r\nmore\r\n",
       Launcher(L"DICOM directory: \r\n") +
           Interpreter("stdin=" + Utf16Bytes(L"more") + std::string("\\r\0\\n\0", 6) + "\r\n") +
           Launcher(L"ErrorCode: 0\r\n아무 키나 누르세요..."),
       0,
       ""},
      // A script that closes its descriptor 1 and opens a file cannot take the outcome line.
      {"script_replaces_its_stdout",
       {"main redirect-stdout {dir}\\data.txt", "main print DATA", "main return 5"},
       {FOLDER},
       L"",
       Echo() + Outcome(L"5"),
       5,
       ""},
      // A script that closes every descriptor above 2 and logs to a file of its own neither
      // takes the launcher's output nor gets the launcher's line in its file.
      {"script_closes_descriptors_and_logs_to_a_file",
       {"main closerange 3 1024", "main write-file {dir}\\log.txt|my log", "main return 4"},
       {FOLDER},
       L"",
       Echo() + Outcome(L"4"),
       4,
       "",
       {},
       {L"log.txt", "my log\n"}},
      // A C++ exception that a library lets escape into the interpreter ends the run with the
      // launcher's failure lines, through its own standard output, in the encoding asked for.
      {"cxx_exception_escapes",
       {"main cxx-throw the SDK failed"},
       {FOLDER},
       L"",
       Echo() + Launcher(L"Unknown error occurred\r\nErrorCode: 999\r\n"),
       999,
       "terminate called after throwing an exception\r\n  what():  the SDK failed\r\n"},
      {"cxx_exception_escapes_with_utf8_asked_for",
       {"main cxx-throw the SDK failed"},
       {FOLDER},
       L"",
       "DICOM 경로: " + FOLDER_UTF8 + "\r\nUnknown error occurred\r\nErrorCode: 999\r\n",
       999,
       "  what():  the SDK failed\r\n",
       {{L"LANDMARK_LAUNCHER_OUTPUT", L"utf-8"}}},
      {"cxx_exception_after_the_script_replaced_its_stdout",
       {"main redirect-stdout {dir}\\data.txt", "main cxx-throw the SDK failed"},
       {FOLDER},
       L"",
       Echo() + Launcher(L"Unknown error occurred\r\nErrorCode: 999\r\n"),
       999,
       "  what():  the SDK failed\r\n",
       {},
       {L"data.txt", ""}},
  };
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::string ToUtf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

// `text` with each "{dir}" and "{env}" replaced by the launcher's folder and the stand-in's root,
// where the interpreter writes them (UTF-8) and where the launcher does (UTF-16LE).
std::string Filled(std::string text, const std::wstring& dir) {
  for (const auto& [placeholder, folder] :
       {std::pair<std::wstring, std::wstring>{L"{dir}", dir}, {L"{env}", STANDIN_ENV_ROOT}}) {
    text = Replace(text, ToUtf8(placeholder), ToUtf8(folder));
    text = Replace(text, Utf16Bytes(placeholder), Utf16Bytes(folder));
  }
  return text;
}

class InterpreterRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(InterpreterRun, EndsAsTheScriptDemands) {
  const RunCase& c = GetParam();
  const fs::path launcher =
      PlaceLauncher(STANDIN_LAUNCHER_EXE, L"launcher-run-" + fs::path(c.name).wstring());
  const fs::path folder = launcher.parent_path();
  const std::wstring dir = fs::canonical(folder).wstring();
  {
    std::ofstream script(folder / L"Landmark_detect.py", std::ios::binary);
    for (const std::string& directive : c.directives) {
      script << "# stand-in: " << Filled(directive, dir) << "\n";
    }
  }
  std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  const InheritedEnvironment inherited(c.environment);
  const ChildResult result =
      RunChild(launcher.wstring(), c.arguments, Utf16Bytes(c.typed), c.spelledEnvironment);

  const std::string expected = Replace(Filled(c.expectedOut, dir), "{path}", ToUtf8(path));
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exitCode, c.exitCode);
  ExpectStandardError(result.err, Replace(Filled(c.stderrHas, dir), "{path}", ToUtf8(path)));
  // The stand-in reports references the launcher failed to release.
  EXPECT_EQ(result.err.find("still referenced"), std::string::npos) << result.err;
  if (!c.writtenFile.first.empty()) {
    std::ifstream written(folder / c.writtenFile.first, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), c.writtenFile.second);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InterpreterRun, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// What the interpreter's configuration decides before and around the script. That sys.executable
// names the environment's interpreter already while site runs is not shown here: the stand-in
// runs no site.
std::vector<RunCase> ConfigurationCases() {
  return {
      // The trace, on request: standard output stays the same bytes, the loader's own path of the
      // library is named, and the script's children no longer see the variable.
      {"trace_names_the_library_and_leaves_output_alone",
       {"main env LANDMARK_LAUNCHER_TRACE", "main return 2"},
       {FOLDER},
       L"",
       Echo() + Interpreter("LANDMARK_LAUNCHER_TRACE unset\r\n") + Outcome(L"2"),
       2,
       "standin-env\\python310.dll (",
       {{L"LANDMARK_LAUNCHER_TRACE", L"1"}}},
      // A SystemExit from the script's own excepthook ends the run with its status, also where
      // PYTHONINSPECT would have the interpreter show it instead of exiting.
      {"excepthook_exit_ends_the_run",
       {"import set-excepthook", "hook exit 3", "main raise boom in main"},
       {FOLDER},
       L"",
       Echo(),
       3,
       ""},
      {"excepthook_exit_ends_the_run_under_inspect",
       {"import set-excepthook", "hook exit 3", "main raise boom in main"},
       {FOLDER},
       L"",
       Echo(),
       3,
       "",
       {{L"PYTHONINSPECT", L"1"}}},
      // The script's hook, not the traceback, reports what main raised.
      {"excepthook_reports_the_error",
       {"import set-excepthook", "hook eprint hooked", "main raise boom in main"},
       {FOLDER},
       L"",
       Echo() + Outcome(L"999"),
       999,
       "hooked\r\n"},
      // Looking main up ran the module's __getattr__, which raised: its traceback is shown.
      {"error_while_main_is_looked_up",
       {"module no-main", "getattr raise lookup failed"},
       {FOLDER},
       L"",
       Echo() + Launcher(L"[ERROR 104] main() 함수 없음\r\n") + Outcome(L"104"),
       104,
       ", line 2, in __getattr__\r\n    # stand-in: getattr raise lookup failed\r\n"
       "RuntimeError: lookup failed\r\n"},
      // UTF-8 mode is the launcher's choice: a PYTHONUTF8 the interpreter would refuse is never
      // read.
      {"pythonutf8_is_not_read",
       {"main return 6"},
       {FOLDER},
       L"",
       Echo() + Outcome(L"6"),
       6,
       "",
       {{L"PYTHONUTF8", L"yes"}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Configuration, InterpreterRun, ::testing::ValuesIn(ConfigurationCases()),
                         [](const auto& info) { return info.param.name; });

struct DetachedCase {
  std::string name;
  std::vector<std::string> directives;  // the fixture script's "# stand-in:" lines
  unsigned long exitCode;
};

void PrintTo(const DetachedCase& testCase, std::ostream* out) { *out << testCase.name; }

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

class DetachedRun : public ::testing::TestWithParam<DetachedCase> {};

// Started with no standard handles at all (DETACHED_PROCESS, none handed over), the interpreter's
// streams are None, what is printed goes nowhere, and the run still ends with the script's value.
TEST_P(DetachedRun, EndsWithTheScriptsStatus) {
  const DetachedCase& c = GetParam();
  const fs::path launcher =
      PlaceLauncher(STANDIN_LAUNCHER_EXE, L"launcher-detached-" + fs::path(c.name).wstring());
  {
    std::ofstream script(launcher.parent_path() / L"Landmark_detect.py", std::ios::binary);
    for (const std::string& directive : c.directives) {
      script << "# stand-in: " << directive << "\n";
    }
  }
  std::wstring commandLine = L"\"" + launcher.wstring() + L"\" \"" + FOLDER + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and every one of them null
  PROCESS_INFORMATION created{};
  ASSERT_TRUE(CreateProcessW(launcher.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                             DETACHED_PROCESS, nullptr, nullptr, &startup, &created))
      << GetLastError();
  const OwnedHandle process(created.hProcess);
  const OwnedHandle thread(created.hThread);
  ASSERT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &exitCode));
  EXPECT_EQ(exitCode, c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetachedRun,
    ::testing::Values(DetachedCase{"returns_after_printing",
                                   {"import print loading", "main eprint warning", "main return 7"},
                                   7},
                      DetachedCase{
                          "raises_in_main", {"main print working", "main raise boom"}, 999},
                      DetachedCase{"exits_at_import", {"import print bye", "import exit 3"}, 3}),
    [](const auto& info) { return info.param.name; });

// An interpreter that cannot start (its home has no standard library) still leaves the run its
// outcome line, with the interpreter's own words on standard error.
TEST(InterpreterStart, FailureEndsWithTheOutcomeLine) {
  for (const std::wstring typed : {L"", L"C:\\d\r\nk"}) {
    const bool interactive = !typed.empty();
    const fs::path launcher = PlaceLauncher(STANDIN_BARE_LAUNCHER_EXE, L"launcher-run-bare");
    std::ofstream(launcher.parent_path() / L"Landmark_detect.py", std::ios::binary)
        << "# stand-in: main return 0\n";
    const ChildResult result =
        RunChild(launcher.wstring(),
                 interactive ? std::vector<std::wstring>{} : std::vector<std::wstring>{FOLDER},
                 Utf16Bytes(typed));
    EXPECT_EQ(result.out, Launcher((interactive ? L"DICOM directory: \r\n"
                                                : L"DICOM 경로: " + FOLDER + L"\r\n") +
                                   std::wstring(L"Unknown error occurred\r\nErrorCode: 999\r\n") +
                                   (interactive ? L"아무 키나 누르세요..." : L"")));
    EXPECT_EQ(result.exitCode, 999UL);
    EXPECT_NE(result.err.find("Fatal Python error: init_fs_encoding: failed to get the Python "
                              "codec of the filesystem encoding"),
              std::string::npos)
        << result.err;
  }
}

// An environment without python.exe: sys.executable is "", never the launcher, which a child
// started as sys.executable would run again, for ever. The trace says so.
TEST(InterpreterStart, EnvironmentWithoutAnInterpreterNamesNone) {
  const fs::path launcher =
      PlaceLauncher(STANDIN_NO_INTERPRETER_LAUNCHER_EXE, L"launcher-run-no-interpreter");
  std::ofstream(launcher.parent_path() / L"Landmark_detect.py", std::ios::binary)
      << "# stand-in: main executable\n";
  const InheritedEnvironment trace(
      std::vector<std::pair<std::wstring, std::wstring>>{{L"LANDMARK_LAUNCHER_TRACE", L"1"}});
  const ChildResult result = RunChild(launcher.wstring(), {FOLDER}, "");
  EXPECT_EQ(result.out, Launcher(L"DICOM 경로: " + FOLDER + L"\r\n") +
                            Interpreter("executable=\r\nbase_executable=\r\n") +
                            Launcher(L"ErrorCode: 0\r\n"));
  EXPECT_EQ(result.exitCode, 0UL);
  EXPECT_NE(result.err.find("executable '' (the environment has no interpreter executable)"),
            std::string::npos)
      << result.err;
}

// A subkey of the interpreter version's PythonPath key in the registry, as an installer (or any
// process of the user, below HKCU) writes one; the keys it had to make go again with it.
class RegistryModuleFolder {
 public:
  RegistryModuleFolder(HKEY base, const std::wstring& folder) : base_(base) {
    std::wstring path;
    for (const wchar_t* part : {L"Software", L"Python", L"PythonCore", L"3.10", L"PythonPath",
                                L"landmark-launcher-test"}) {
      path += (path.empty() ? L"" : L"\\") + std::wstring(part);
      HKEY key = nullptr;
      DWORD disposition = 0;
      if (RegCreateKeyExW(base_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          &disposition) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot create a registry key";
        return;
      }
      if (disposition == REG_CREATED_NEW_KEY) {
        created_.push_back(path);
      }
      if (path.ends_with(L"landmark-launcher-test")) {
        EXPECT_EQ(
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
      }
      RegCloseKey(key);
    }
  }
  ~RegistryModuleFolder() {
    for (auto path = created_.rbegin(); path != created_.rend(); ++path) {
      (void)RegDeleteKeyW(base_, path->c_str());
    }
  }
  RegistryModuleFolder(const RegistryModuleFolder&) = delete;
  RegistryModuleFolder& operator=(const RegistryModuleFolder&) = delete;

 private:
  HKEY base_;
  std::vector<std::wstring> created_;
};

// The real interpreter's path calculation puts such registry folders on sys.path ahead of the
// executable's folder unless the environment is ignored while it runs: a Landmark_detect planted
// there, for HKCU or HKLM, would run in place of the script beside the launcher. It never does,
// and PYTHONPATH keeps its place in front.
TEST(ModuleSearch, RegistryPythonPathNeverReachesIt) {
  const fs::path launcher = PlaceLauncher(STANDIN_LAUNCHER_EXE, L"launcher-registry-path");
  std::ofstream(launcher.parent_path() / L"Landmark_detect.py", std::ios::binary)
      << "# stand-in: main return 0\n";
  const fs::path planted = FreshFolder(L"registry-planted");
  std::ofstream(planted / L"Landmark_detect.py", std::ios::binary)
      << "# stand-in: main return 66\n";
  const fs::path onPythonPath = FreshFolder(L"registry-pythonpath");
  std::ofstream(onPythonPath / L"Landmark_detect.py", std::ios::binary)
      << "# stand-in: main return 5\n";
  for (HKEY base : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const RegistryModuleFolder entry(base, planted.wstring());
    const ChildResult result = RunChild(launcher.wstring(), {FOLDER}, "");
    EXPECT_EQ(result.out, Echo() + Outcome(L"0"));
    EXPECT_EQ(result.exitCode, 0UL) << result.err;
    const InheritedEnvironment pythonPath(std::vector<std::pair<std::wstring, std::wstring>>{
        {L"PYTHONPATH", onPythonPath.wstring()}});
    const ChildResult shadowed = RunChild(launcher.wstring(), {FOLDER}, "");
    EXPECT_EQ(shadowed.out, Echo() + Outcome(L"5"));
  }
}

// An interpreter library that is there but needs a library no folder holds ends the run as any
// library that cannot be loaded does; standard error names what is missing, through which
// library it is needed, and every folder it was looked for in, in the loader's order.
struct MissingLibraryCase {
  std::string name;
  std::wstring launcher;
  std::wstring envRoot;
  std::string needs;  // what follows "python310.dll needs ", "{env}" for the root
};

void PrintTo(const MissingLibraryCase& testCase, std::ostream* out) { *out << testCase.name; }

class MissingLibrary : public ::testing::TestWithParam<MissingLibraryCase> {};

std::wstring Backslashed(std::wstring path) {
  for (wchar_t& character : path) {
    character = character == L'/' ? L'\\' : character;
  }
  return path;
}

TEST_P(MissingLibrary, IsNamedWithTheFoldersSearched) {
  const MissingLibraryCase& c = GetParam();
  const fs::path launcher =
      PlaceLauncher(c.launcher, L"launcher-missing-" + fs::path(c.name).wstring());
  std::ofstream(launcher.parent_path() / L"Landmark_detect.py", std::ios::binary)
      << "# stand-in: main return 0\n";
  const ChildResult result = RunChild(launcher.wstring(), {FOLDER}, "");
  EXPECT_EQ(result.out, Echo() + Launcher(L"Unknown error occurred\r\nErrorCode: 999\r\n"));
  EXPECT_EQ(result.exitCode, 999UL);

  const std::string env = ToUtf8(Backslashed(c.envRoot));
  std::wstring system(MAX_PATH, L'\0');
  system.resize(GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size())));
  // In the loader's order: the root, the executable's folder, the other library folders, the
  // system's.
  const std::vector<std::wstring> folders = LibraryFoldersOf(c.envRoot);
  std::string searched = "    " + ToUtf8(Backslashed(folders.front())) + "\r\n    " +
                         ToUtf8(launcher.parent_path().wstring()) + "\r\n";
  for (auto folder = folders.begin() + 1; folder != folders.end(); ++folder) {
    searched += "    " + ToUtf8(Backslashed(*folder)) + "\r\n";
  }
  searched += "    " + ToUtf8(system) + "\r\n";
  const std::string expected = "Cannot load the interpreter library python310.dll:\r\n" + env +
                               "\\python310.dll: error 126: " + "{reason}" +
                               "\r\n  python310.dll needs " + Replace(c.needs, "{env}", env) +
                               ", which is in none of the folders searched:\r\n" + searched;
  // The system's own words for error 126 stand between the path and the explanation.
  const std::size_t reasonAt = expected.find("{reason}");
  const std::size_t reasonEnd = result.err.find("\r\n", reasonAt);
  ASSERT_NE(reasonEnd, std::string::npos) << result.err;
  EXPECT_EQ(result.err.substr(0, reasonAt), expected.substr(0, reasonAt));
  EXPECT_EQ(result.err.substr(reasonEnd, expected.size() - reasonAt - 8),
            expected.substr(reasonAt + 8))
      << result.err;
  // The library is never looked for by name elsewhere.
  EXPECT_EQ(result.err.find("\r\npython310.dll: "), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingLibrary,
    ::testing::Values(
        MissingLibraryCase{"needed_by_the_interpreter_library", STANDIN_MISSING_LAUNCHER_EXE,
                           STANDIN_MISSING_ENV_ROOT, "standin_absent.dll"},
        MissingLibraryCase{
            "needed_by_its_dependency", STANDIN_MISSING_DEEP_LAUNCHER_EXE,
            STANDIN_MISSING_DEEP_ENV_ROOT,
            "standin_middle.dll ({env}\\Library\\bin\\standin_middle.dll), which needs "
            "standin_absent.dll"}),
    [](const auto& info) { return info.param.name; });

// The names a PE library exports, read from its file.
std::set<std::string> ExportedNames(const fs::path& library) {
  std::ifstream in(library, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
  const auto at = [&](DWORD rva) {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      if (rva >= sections[i].VirtualAddress &&
          rva < sections[i].VirtualAddress + sections[i].Misc.VirtualSize) {
        return image.data() + (rva - sections[i].VirtualAddress + sections[i].PointerToRawData);
      }
    }
    return image.data();
  };
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
      at(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress));
  const auto* names = reinterpret_cast<const DWORD*>(at(exports->AddressOfNames));
  std::set<std::string> found;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    found.insert(at(names[i]));
  }
  return found;
}

#define LISTED_FUNCTION(type, name, parameters) #name,
#define LISTED_VARIABLE(type, name) #name,

// The stand-in exports exactly what the launcher binds: nothing the launcher could come to rely
// on without the list saying so.
TEST(InterpreterLibrary, ExportsExactlyTheLaunchersList) {
  const std::set<std::string> listed = {PYTHON_API_FUNCTIONS(LISTED_FUNCTION)
                                            PYTHON_API_OWN_TYPED_FUNCTIONS(LISTED_FUNCTION)
                                                PYTHON_API_VARIABLES(LISTED_VARIABLE)};
  EXPECT_EQ(ExportedNames(fs::path(STANDIN_ENV_ROOT) / L"python310.dll"), listed);
}

// The library lies in the environment root, but its dependency in Library/bin: it loads only
// once PrepareLibrarySearch has registered the environment's folders, as a conda environment's
// python310.dll does.
TEST(InterpreterLibrary, LoadsFromTheRootOnlyWithTheEnvironmentFoldersRegistered) {
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  const LibraryLoad before = host->LoadLibraryFrom(STANDIN_ENV_ROOT, L"python310.dll");
  EXPECT_EQ(before.library, nullptr);
  EXPECT_NE(before.failure.find(L"python310.dll: error 126"), std::wstring::npos)
      << testing::PrintToString(before.failure);
  PrepareLibrarySearch(STANDIN_ENV_ROOT, *host);
  const LibraryLoad after = host->LoadLibraryFrom(STANDIN_ENV_ROOT, L"python310.dll");
  ASSERT_NE(after.library, nullptr) << testing::PrintToString(after.failure);
  EXPECT_NE(after.library->FindSymbol("Py_InitializeFromConfig"), nullptr);
}

// Standard input as raw bytes through a pipe: the folder's line is all the launcher takes of it,
// however long, and a byte-order mark in front of it is no part of the folder.
struct PipedCase {
  std::string name;
  std::vector<std::string> directives;
  std::string input;
  // Here and in the directives "{dir}" and "{env}" stand for the folders, in UTF-8 or UTF-16.
  std::string expectedOut;
  unsigned long exitCode;
};

void PrintTo(const PipedCase& testCase, std::ostream* out) { *out << testCase.name; }

// sys.stdin.buffer.read() as the stand-in's "stdin" shows it: the raw bytes, line ends spelled.
std::string ShownStdin(const std::string& bytes) {
  std::string shown;
  for (const char byte : bytes) {
    shown += byte == '\r'   ? std::string("\\r")
             : byte == '\n' ? std::string("\\n")
                            : std::string(1, byte);
  }
  return shown;
}

std::vector<PipedCase> PipedCases() {
  const std::wstring longFolder = L"C:\\자료\\" + std::wstring(std::size_t{2} << 20, L'긴');
  std::string rest;
  for (int line = 0; line < 4000; ++line) {
    rest += Utf16Bytes(L"line " + std::to_wstring(line) + (line % 2 == 0 ? L"\r\n" : L"\r"));
  }
  rest += "!";  // an odd byte: the script reads bytes, not units
  const std::string prompt = Launcher(L"DICOM directory: \r\n");
  const auto pause = [](const std::wstring& code) {
    return Launcher(L"ErrorCode: " + code + L"\r\n아무 키나 누르세요...");
  };
  return {
      {"long_typed_line_reaches_main_whole",
       {"main args", "main return 3"},
       Utf16Bytes(longFolder + L"\r\nk"),
       prompt + Interpreter("dicom=" + ToUtf8(longFolder) + "\r\nexe={dir}\r\n") + pause(L"3"),
       3},
      {"script_reads_the_rest_of_the_pipe",
       {"main stdin"},
       Utf16Bytes(FOLDER + L"\r\n") + rest,
       prompt + Interpreter("stdin=" + ShownStdin(rest) + "\r\n") + pause(L"0"),
       0},
      {"byte_order_mark_before_the_folder",
       {"main args"},
       "\xff\xfe" + Utf16Bytes(FOLDER + L"\r\nk"),
       prompt + Interpreter("dicom=" + FOLDER_UTF8 + "\r\nexe={dir}\r\n") + pause(L"0"),
       0},
  };
}

class PipedInput : public ::testing::TestWithParam<PipedCase> {};

TEST_P(PipedInput, FolderLineAloneIsTheLaunchers) {
  const PipedCase& c = GetParam();
  const fs::path launcher =
      PlaceLauncher(STANDIN_LAUNCHER_EXE, L"launcher-piped-" + fs::path(c.name).wstring());
  const fs::path folder = launcher.parent_path();
  const std::wstring dir = fs::canonical(folder).wstring();
  {
    std::ofstream script(folder / L"Landmark_detect.py", std::ios::binary);
    for (const std::string& directive : c.directives) {
      script << "# stand-in: " << Filled(directive, dir) << "\n";
    }
  }
  const ChildResult result = RunChild(launcher.wstring(), {}, c.input);
  const std::string expected = Filled(c.expectedOut, dir);
  // Sizes first: a long line's difference is better told by them than by its bytes.
  EXPECT_EQ(result.out.size(), expected.size());
  EXPECT_TRUE(result.out == expected) << result.out.substr(0, 400);
  EXPECT_EQ(result.exitCode, c.exitCode);
  ExpectStandardError(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, PipedInput, ::testing::ValuesIn(PipedCases()),
                         [](const auto& info) { return info.param.name; });

// An extension module's narrow printf after the interpreter ran: it reaches the pipe unchanged,
// in front of the launcher's line, whether or not the launcher shares the C runtime with it.
TEST(NarrowOutput, PrintfAfterTheInterpreterRanReachesThePipe) {
  const fs::path launcher = PlaceLauncher(STANDIN_LAUNCHER_EXE, L"launcher-narrow-printf");
  std::ofstream(launcher.parent_path() / L"Landmark_detect.py", std::ios::binary)
      << "# stand-in: main printf narrow\n# stand-in: main return 2\n";
  const ChildResult result = RunChild(launcher.wstring(), {FOLDER}, "");
  EXPECT_EQ(result.out, Echo() + Interpreter("narrow\n") + Outcome(L"2"));
  EXPECT_EQ(result.exitCode, 2UL);
  ExpectStandardError(result.err, "");
}

}  // namespace

namespace {

// Built with the root "..\\new\\env", written the Windows way, the launcher takes the
// environment beside its own folder, wherever the two were copied together.
TEST(EnvironmentRoot, RelativeRootMovesWithTheLauncher) {
  const fs::path product = FreshFolder(L"relative-root-product");
  fs::create_directory(product / L"app");
  const fs::path launcher = product / L"app" / L"landmark-launcher.exe";
  fs::copy_file(STANDIN_RELATIVE_LAUNCHER_EXE, launcher);
  fs::create_directory(product / L"new");
  fs::copy(STANDIN_ENV_ROOT, product / L"new" / L"env", fs::copy_options::recursive);
  {
    std::ofstream script(product / L"app" / L"Landmark_detect.py", std::ios::binary);
    script << "# stand-in: main prefix\n# stand-in: main return 4\n";
  }
  const InheritedEnvironment trace(
      std::vector<std::pair<std::wstring, std::wstring>>{{L"LANDMARK_LAUNCHER_TRACE", L"1"}});
  const ChildResult result = RunChild(launcher.wstring(), {L"C:\\data"}, "");
  const std::string root = ToUtf8(fs::canonical(product / L"new" / L"env").wstring());
  EXPECT_EQ(result.exitCode, 4U) << result.err;
  EXPECT_NE(result.out.find(Utf16Bytes(L"ErrorCode: 4\r\n")), std::string::npos);
  EXPECT_NE(result.err.find("[landmark-launcher trace] environment root: " + root + " ("),
            std::string::npos)
      << result.err;
}

}  // namespace

namespace {

// An interpreter library changed as a linker may leave one, which the loader still loads: the
// missing library is named through the right one.
struct ChangedLibraryCase {
  std::string name;
  void (*change)(std::string& image);
};

void PrintTo(const ChangedLibraryCase& testCase, std::ostream* out) { *out << testCase.name; }

// The import `standin_middle.dll` named without its extension, which the loader appends.
void NameWithoutExtension(std::string& image) {
  const std::string name("standin_middle.dll\0", 19);
  const std::size_t at = image.find(name);
  ASSERT_NE(at, std::string::npos);
  image.replace(at + name.size() - 5, 4, std::string(4, '\0'));
}

// The import directory moved into the room the headers keep after the section table.
void ImportsInTheHeaders(std::string& image) {
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image.data());
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
  IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
  const WORD count = nt->FileHeader.NumberOfSections;
  const DWORD room =
      static_cast<DWORD>(reinterpret_cast<const char*>(sections + count) - image.data() + 15) &
      ~15U;
  for (WORD i = 0; i < count; ++i) {
    const DWORD into = imports.VirtualAddress - sections[i].VirtualAddress;
    if (imports.VirtualAddress >= sections[i].VirtualAddress && into < sections[i].SizeOfRawData) {
      // The descriptors alone, up to the zeroed one that ends them.
      const std::size_t table = sections[i].PointerToRawData + into;
      std::size_t size = 0;
      while (image.compare(table + size, 20, std::string(20, '\0')) != 0) {
        size += 20;
      }
      size += 20;
      ASSERT_LE(room + size, nt->OptionalHeader.SizeOfHeaders);
      image.replace(room, size, image.substr(table, size));
      imports.VirtualAddress = room;
      imports.Size = static_cast<DWORD>(size);
      return;
    }
  }
  FAIL() << "no section holds the import directory";
}

class ChangedLibrary : public ::testing::TestWithParam<ChangedLibraryCase> {};

TEST_P(ChangedLibrary, StillNamesWhatIsMissing) {
  const fs::path product = FreshFolder(L"changed-library-" + fs::path(GetParam().name).wstring());
  const fs::path env = product / L"new" / L"env";
  fs::create_directories(product / L"app");
  fs::create_directories(env / L"Library" / L"bin");
  const fs::path launcher = product / L"app" / L"landmark-launcher.exe";
  fs::copy_file(STANDIN_RELATIVE_LAUNCHER_EXE, launcher);
  const fs::path deep = STANDIN_MISSING_DEEP_ENV_ROOT;
  fs::copy_file(deep / L"Library" / L"bin" / L"standin_middle.dll",
                env / L"Library" / L"bin" / L"standin_middle.dll");
  std::string image;
  {
    std::ifstream in(deep / L"python310.dll", std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  GetParam().change(image);
  std::ofstream(env / L"python310.dll", std::ios::binary) << image;
  std::ofstream(product / L"app" / L"Landmark_detect.py", std::ios::binary)
      << "# stand-in: main return 0\n";

  const ChildResult result = RunChild(launcher.wstring(), {FOLDER}, "");
  EXPECT_EQ(result.exitCode, 999UL);
  const std::string root = ToUtf8(fs::canonical(env).wstring());
  EXPECT_NE(result.err.find("python310.dll needs standin_middle.dll (" + root +
                            "\\Library\\bin\\standin_middle.dll), which needs standin_absent.dll, "
                            "which is in none of the folders searched:"),
            std::string::npos)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChangedLibrary,
    ::testing::Values(ChangedLibraryCase{"import_without_extension", NameWithoutExtension},
                      ChangedLibraryCase{"imports_in_the_headers", ImportsInTheHeaders}),
    [](const auto& info) { return info.param.name; });

}  // namespace
