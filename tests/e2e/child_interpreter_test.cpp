// Child interpreters start the environment's own interpreter, also in an environment that has
// bin/python3.10 but no bin/python3 ("make altinstall", a trimmed copy), whatever python3 the
// caller's PATH finds or fails to find.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sandbox.h"

namespace {

const std::string DICOM = "/data/dicom/case01";

struct PathCase {
  std::string name;
  bool fakePython;  // a python3 of the test's own, which is not an interpreter, comes first
  bool callerPath;  // the test's own PATH follows
};

void PrintTo(const PathCase& testCase, std::ostream* out) { *out << testCase.name; }

class ChildInterpreter : public ::testing::TestWithParam<PathCase> {};

TEST_P(ChildInterpreter, SubprocessAndSpawnRunTheEnvironmentsPython) {
  const PathCase& c = GetParam();
  const Sandbox sandbox("launcher", ALTINSTALL_ENV_LAUNCHER_EXECUTABLE);
  sandbox.InstallScript("child_interpreters.py");
  ProcessOptions options = sandbox.Options({DICOM});
  const std::string ownFolder = sandbox.Scratch() + "/path-folder";
  std::filesystem::create_directory(ownFolder);
  if (c.fakePython) {
    const std::string fake = ownFolder + "/python3";
    std::ofstream(fake) << "#!/bin/sh\necho 'not the environment interpreter'\nexit 9\n";
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
  }
  const char* testPath = std::getenv("PATH");
  options.environment["PATH"] =
      c.callerPath && testPath != nullptr ? ownFolder + ":" + testPath : ownFolder;

  const ProcessResult result = RunProcess(options);
  const std::string interpreter = std::string(ALTINSTALL_ENV_ROOT) + "/bin/python3.10";
  ExpectRunEnd(result,
               "DICOM 경로: " + DICOM + "\n" + "launcher: " + interpreter + " " + interpreter +
                   "\n" + "subprocess: 3.10 " + interpreter + " exit 0\n" + "spawn: 3.10 " +
                   interpreter + " exit 0\n" + "ErrorCode: 0\n",
               0, "");
}

INSTANTIATE_TEST_SUITE_P(Table, ChildInterpreter,
                         ::testing::Values(PathCase{"other_python3_first_on_path", true, true},
                                           PathCase{"no_python3_on_path", false, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// An environment without an interpreter executable: sys.executable is "", as CPython leaves it
// when it has none to name, never the launcher nor a python3 on the caller's PATH, so that
// subprocess and multiprocessing fail at once where the script sees it; the trace says so.
TEST(ChildInterpreter, EnvironmentWithoutAnInterpreterNamesNone) {
  const Sandbox sandbox("launcher", NO_INTERPRETER_ENV_LAUNCHER_EXECUTABLE);
  sandbox.InstallScript("child_interpreters.py");
  ProcessOptions options = sandbox.Options({DICOM});
  options.environment["LANDMARK_LAUNCHER_TRACE"] = "1";
  const ProcessResult result = RunProcess(options);
  ExpectRunEnd(result,
               "DICOM 경로: " + DICOM + "\nlauncher:  \nsubprocess failed: " +
                   // multiprocessing's exec fails in the worker, which ends at once with 255.
                   "PermissionError\nspawn: no answer exit 255\nErrorCode: 0\n",
               0, "executable '' (the environment has no interpreter executable)");
}

// Code that site runs at start-up (sitecustomize, as the environment's .pth files) already sees
// the environment's interpreter as sys.executable.
TEST(ChildInterpreter, SiteSeesTheEnvironmentsInterpreter) {
  const Sandbox sandbox;
  sandbox.InstallScript("returns.py");
  ProcessOptions options = sandbox.Options({DICOM});
  options.environment["FIXTURE_RESULT"] = "0";
  options.environment["PYTHONPATH"] = REPORTING_SITE;
  const ProcessResult result = RunProcess(options);
  ExpectRunEnd(result, "DICOM 경로: " + DICOM + "\nErrorCode: 0\n", 0, "");
  EXPECT_EQ(ReadFile(sandbox.ReportPath()), std::string(PYTHON_PREFIX) + "/bin/python3.10");
}

}  // namespace
