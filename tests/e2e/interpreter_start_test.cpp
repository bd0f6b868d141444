// The interpreter library is loaded by the launcher itself, only when a script is to run; when
// it cannot be loaded or the interpreter cannot start, the run still ends with its outcome line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sandbox.h"

namespace {

const std::string DICOM = "/data/dicom/case01";
const std::string FAILED = "Unknown error occurred\nErrorCode: 999\n";

struct StartCase {
  std::string name;
  std::string launcher;
  Environment environment;
  std::vector<std::string> stderrHas;
};

void PrintTo(const StartCase& testCase, std::ostream* out) { *out << testCase.name; }

using StartParam = std::tuple<StartCase, Start>;

class InterpreterStart : public ::testing::TestWithParam<StartParam> {};

TEST_P(InterpreterStart, FailureEndsWithTheOutcomeLine) {
  const auto& [c, start] = GetParam();
  const Sandbox sandbox("launcher", c.launcher);
  const Started started = StartWith(start, DICOM);
  const ProcessResult result = sandbox.Run("returns.py", started, c.environment);
  EXPECT_EQ(result.out, started.folderLines + FAILED + AfterReport(start));
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitStatus, 999 & 0xFF);
  for (const std::string& text : c.stderrHas) {
    EXPECT_NE(result.err.find(text), std::string::npos) << text << " in\n" << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterpreterStart,
    ::testing::Combine(
        ::testing::Values(
            StartCase{
                "library_missing",
                NO_ENV_LAUNCHER_EXECUTABLE,
                {{"LD_LIBRARY_PATH", std::nullopt}},
                {"Cannot load the interpreter library libpython3.10.so.1.0:\n",
                 std::string(NO_ENV_ROOT) + "/lib/libpython3.10.so.1.0: cannot open shared object",
                 "libpython3.10.so.1.0: cannot open shared object file"}},
            // The library is there, but not what it needs: the loader's message names that,
            // after the library tried.
            StartCase{"library_dependency_missing",
                      NEEDS_ABSENT_ENV_LAUNCHER_EXECUTABLE,
                      {{"LD_LIBRARY_PATH", std::nullopt}},
                      {"Cannot load the interpreter library libpython3.10.so.1.0:\n" +
                       std::string(NEEDS_ABSENT_ENV_ROOT) +
                       "/lib/libpython3.10.so.1.0: liblauncher_absent.so: cannot open shared "
                       "object file: No such file or directory\n"}},
            StartCase{"home_without_standard_library",
                      BARE_ENV_LAUNCHER_EXECUTABLE,
                      {},
                      {"Fatal Python error: init_fs_encoding: failed to get the Python codec"}},
            StartCase{"hash_seed_bad",
                      LAUNCHER_EXECUTABLE,
                      {{"PYTHONHASHSEED", "bad"}},
                      {"Fatal Python error: config_init_hash_seed: PYTHONHASHSEED must be"}},
            StartCase{"site_start_up_code_exits",
                      LAUNCHER_EXECUTABLE,
                      {{"PYTHONPATH", EXITING_SITE}},
                      {"Fatal Python error: init_import_site: Failed to import the site module\n",
                       "sitecustomize.py", "SystemExit: 7\n"}},
            StartCase{"allocator_bad",
                      LAUNCHER_EXECUTABLE,
                      {{"PYTHONMALLOC", "bad"}},
                      {"Fatal Python error: ", "PYTHONMALLOC: unknown allocator"}}),
        ::testing::Values(Start::kPassed, Start::kTyped)),
    [](const auto& info) {
      return std::get<0>(info.param).name + "_" + NameOf(std::get<1>(info.param));
    });

// The user's site-packages never enters a run, wherever site would look for it: its .pth line
// and its usercustomize (which would end the run with 999) do not run, and no module is imported
// from it in place of the environment's.
TEST(UserSite, NothingOfItEntersARun) {
  const std::string userBase = std::string(USER_HOME) + "/.local";
  for (const Environment& environment :
       {Environment{{"HOME", USER_HOME}, {"PYTHONUSERBASE", std::nullopt}},
        Environment{{"HOME", USER_HOME}, {"PYTHONUSERBASE", userBase}}}) {
    const Sandbox sandbox;
    const std::string marks = sandbox.Scratch() + "/marks.txt";
    Environment withMarks = environment;
    withMarks["FIXTURE_MARKS"] = marks;
    const ProcessResult result =
        sandbox.Run("report.py", StartWith(Start::kPassed, DICOM), withMarks);
    ExpectRunEnd(result, "DICOM 경로: " + DICOM + "\nErrorCode: 0\n", 0, "");
    EXPECT_EQ(ReadFile(marks), "");
    const std::string path = sandbox.ReadReport()["sys_path"];
    EXPECT_EQ(path.find(userBase), std::string::npos) << path;
  }
}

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
