// The interpreter library is loaded by the launcher itself, only when a script is to run; when
// it cannot be loaded or the interpreter cannot start, the run still ends with its outcome line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

const std::string DICOM = "/data/dicom/case01";
const std::string ECHO = "DICOM 경로: " + DICOM + "\n";
const std::string FAILED = "Unknown error occurred\nErrorCode: 999\n";

struct StartCase {
  std::string name;
  std::string launcher;
  bool interactive;
  std::map<std::string, std::optional<std::string>> environment;
  std::string expectedOut;
  std::vector<std::string> stderrHas;
};

void PrintTo(const StartCase& testCase, std::ostream* out) { *out << testCase.name; }

class InterpreterStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(InterpreterStart, FailureEndsWithTheOutcomeLine) {
  const StartCase& c = GetParam();
  const Sandbox sandbox("launcher", c.launcher);
  sandbox.InstallScript("returns.py");
  ProcessOptions options =
      sandbox.Options(c.interactive ? std::vector<std::string>{} : std::vector<std::string>{DICOM});
  for (const auto& [name, value] : c.environment) {
    options.environment[name] = value;
  }
  const ProcessResult result = RunProcess(options, c.interactive ? DICOM + "\nk" : "");
  EXPECT_EQ(result.out, c.expectedOut);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitStatus, 999 & 0xFF);
  for (const std::string& text : c.stderrHas) {
    EXPECT_NE(result.err.find(text), std::string::npos) << text << " in\n" << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterpreterStart,
    ::testing::Values(
        StartCase{
            "library_missing",
            NO_ENV_LAUNCHER_EXECUTABLE,
            false,
            {{"LD_LIBRARY_PATH", std::nullopt}},
            ECHO + FAILED,
            {"Cannot load the interpreter library libpython3.10.so.1.0:\n",
             std::string(NO_ENV_ROOT) + "/lib/libpython3.10.so.1.0: cannot open shared object",
             "libpython3.10.so.1.0: cannot open shared object file"}},
        StartCase{"library_missing_interactive",
                  NO_ENV_LAUNCHER_EXECUTABLE,
                  true,
                  {{"LD_LIBRARY_PATH", std::nullopt}},
                  "DICOM directory: \n" + FAILED + "아무 키나 누르세요...",
                  {"Cannot load the interpreter library"}},
        StartCase{"home_without_standard_library",
                  BARE_ENV_LAUNCHER_EXECUTABLE,
                  false,
                  {},
                  ECHO + FAILED,
                  {"Fatal Python error: init_fs_encoding: failed to get the Python codec"}},
        StartCase{"hash_seed_bad",
                  LAUNCHER_EXECUTABLE,
                  false,
                  {{"PYTHONHASHSEED", "bad"}},
                  ECHO + FAILED,
                  {"Fatal Python error: config_init_hash_seed: PYTHONHASHSEED must be"}},
        StartCase{"allocator_bad_interactive",
                  LAUNCHER_EXECUTABLE,
                  true,
                  {{"PYTHONMALLOC", "bad"}},
                  "DICOM directory: \n" + FAILED + "아무 키나 누르세요...",
                  {"Fatal Python error: ", "PYTHONMALLOC: unknown allocator"}}),
    [](const auto& info) { return info.param.name; });

// The loader reports every library it maps; the ends that never start the interpreter must not
// map its library.
TEST(InterpreterLibrary, LoadedOnlyWhenAScriptRuns) {
  struct Case {
    std::vector<std::string> arguments;
    bool script;
    bool loaded;
  };
  for (const Case& c :
       {Case{{""}, true, false}, Case{{DICOM}, false, false}, Case{{DICOM}, true, true}}) {
    const Sandbox sandbox;
    if (c.script) {
      sandbox.InstallScript("returns.py");
    }
    ProcessOptions options = sandbox.Options(c.arguments);
    options.environment["LD_DEBUG"] = "libs";
    const ProcessResult result = RunProcess(options);
    EXPECT_EQ(result.err.find("libpython3.10") != std::string::npos, c.loaded)
        << c.arguments[0] << c.script << "\n"
        << result.err;
  }
}

}  // namespace
