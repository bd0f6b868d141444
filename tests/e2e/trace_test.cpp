// The trace a person supporting a site asks for: each step on standard error, what the launcher
// found and the file the interpreter imported, never passed on to the script's children; and an
// environment root that moves with the launcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

const std::string DICOM = "/data/dicom/case01";
const std::string TRACE = "[landmark-launcher trace] ";

void ExpectTraceHas(const std::string& err, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    EXPECT_NE(err.find(TRACE + line), std::string::npos) << line << "\nin\n" << err;
  }
}

TEST(Trace, NamesEachStepAndWhatItFound) {
  const Sandbox sandbox;
  sandbox.InstallScript("returns.py");
  ProcessOptions options = sandbox.Options({DICOM});
  options.environment["LANDMARK_LAUNCHER_TRACE"] = "1";
  // Zero only when the script's process, and so its children, no longer see the variable.
  options.environment["FIXTURE_RESULT"] =
      "0 if 'LANDMARK_LAUNCHER_TRACE' not in __import__('os').environ else 9";
  const ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.out, "DICOM 경로: " + DICOM + "\nErrorCode: 0\n");
  EXPECT_EQ(result.exitStatus, 0);
  const std::string root = PYTHON_PREFIX;
  ExpectTraceHas(
      result.err,
      {"landmark-launcher ", "environment root: " + root + " (",
       "library folders, also in front of PATH: " + ExpectedSearchPrefix() + " (",
       "DICOM folder, passed: " + DICOM + " (",
       "script beside the launcher: " + sandbox.Folder() + " (",
       "interpreter library: " + root + "/lib/libpython3.10.so.1.0 (", "interpreter: 3.10.",
       "script imported from: " + sandbox.Folder() + "/Landmark_detect.py (",
       "outcome: 0, main's result ("});
  EXPECT_NE(result.err.find(", home " + root + ", executable " + root + "/bin/python3.10 ("),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("not the script beside the launcher"), std::string::npos);
  // Every line of standard error is the trace's.
  std::size_t at = 0;
  while (at < result.err.size()) {
    EXPECT_EQ(result.err.compare(at, TRACE.size(), TRACE), 0) << result.err.substr(at, 200);
    at = result.err.find('\n', at);
    at = at == std::string::npos ? result.err.size() : at + 1;
  }
}

TEST(Trace, SaysWhenAnotherScriptShadowsTheOneBesideTheLauncher) {
  const Sandbox sandbox;
  sandbox.InstallScript("returns.py");
  const std::string shadow = sandbox.Scratch() + "/shadow";
  std::filesystem::create_directory(shadow);
  std::ofstream(shadow + "/Landmark_detect.py") << "def main(folder, exe):\n    return 4\n";
  ProcessOptions options = sandbox.Options({DICOM});
  options.environment["LANDMARK_LAUNCHER_TRACE"] = "1";
  options.environment["PYTHONPATH"] = shadow;
  const ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.out, "DICOM 경로: " + DICOM + "\nErrorCode: 4\n");
  ExpectTraceHas(result.err, {"script imported from: " + shadow +
                              "/Landmark_detect.py, not the script beside the launcher in " +
                              sandbox.Folder() + " ("});
}

// Built with the root "../env", the launcher uses the environment beside its own folder, where
// that folder was copied to.
TEST(EnvironmentRoot, RelativeRootMovesWithTheLauncher) {
  const Sandbox sandbox("launcher", RELATIVE_ENV_LAUNCHER_EXECUTABLE);
  sandbox.InstallScript("report.py");
  const std::filesystem::path root = std::filesystem::path(sandbox.Folder()).parent_path() / "env";
  std::filesystem::create_directory_symlink(PYTHON_PREFIX, root);
  ProcessOptions options = sandbox.Options({DICOM});
  options.environment["LANDMARK_LAUNCHER_TRACE"] = "1";
  const ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.out, "DICOM 경로: " + DICOM + "\nErrorCode: 0\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  ExpectTraceHas(result.err, {"environment root: " + root.string() + " ("});
  const std::string path = sandbox.ReadReport()["PATH"];
  EXPECT_EQ(path.rfind(SearchPrefixOf(root.string()) + ":", 0), 0U) << path;
  EXPECT_EQ(sandbox.ReadReport()["stdlib"], root.string() + "/lib/python3.10");
}

}  // namespace
