// Child interpreters start the environment's own interpreter, also in an environment that has
// bin/python3.10 but no bin/python3 ("make altinstall", a trimmed copy), whatever python3 the
// caller's PATH finds or fails to find, and read names as the launcher's interpreter does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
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

namespace {

// Under a locale whose code set is not UTF-8 the launcher's interpreter still reads names as
// UTF-8; what it starts (a subprocess of the environment's interpreter, multiprocessing's spawn
// and forkserver workers) reads them so too, and finds the folder main was given. The locale is
// generated into the sandbox, where the system has the tool and its sources.
TEST(ChildInterpreter, ChildrenReadNamesAsMainDoesUnderAnotherLocale) {
  const Sandbox sandbox;
  const std::string locales = sandbox.Scratch() + "/locales";
  std::filesystem::create_directories(locales);
  const std::string generate =
      "localedef -i ko_KR -f EUC-KR '" + locales + "/ko_KR.EUC-KR' > /dev/null 2>&1";
  if (std::system("command -v localedef > /dev/null 2>&1") != 0 ||
      std::system(generate.c_str()) != 0) {
    GTEST_SKIP() << "localedef or its ko_KR and EUC-KR sources are missing";
  }
  const std::string folder = sandbox.Scratch() + "/환자 01";
  std::filesystem::create_directory(folder);
  sandbox.InstallScript("child_names.py");
  ProcessOptions options = sandbox.Options({folder});
  options.environment["LOCPATH"] = locales;
  options.environment["LC_ALL"] = "ko_KR.EUC-KR";
  // What a caller asks of Python's UTF-8 mode changes neither the launcher's nor its children's.
  options.environment["PYTHONUTF8"] = "0";
  const ProcessResult result = RunProcess(options);
  ExpectRunEnd(result,
               "DICOM 경로: " + folder + "\n" +
                   "codeset EUC-KR main True subprocess True spawn True forkserver True\n" +
                   "ErrorCode: 0\n",
               0, "");
}

}  // namespace
