// The launcher in a fresh root folder (a chroot, a sandbox): without /proc it finds itself from
// the name it was started by, as CPython does, and a launcher placed at the root itself hands main
// the root. Built by tests/e2e/fresh_root.sh in a mount namespace of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sandbox.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* SYSTEM_PATH = "/usr/bin:/bin";

struct RootCase {
  std::string name;
  std::string placement;  // the launcher's folder inside the root: "/app" or "/"
  bool proc;              // a procfs at /proc
  std::string workingDirectory;
  std::string command;  // how it is started, as a shell would start it
  std::string path;     // the caller's PATH
  bool installScript;
  std::string expectedOut;
  int outcome;
};

void PrintTo(const RootCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<RootCase> Cases() {
  const std::string ran = "DICOM 경로: /data\nErrorCode: 0\n";
  const std::string appMissing =
      "DICOM 경로: /data\n[ERROR 103] 스크립트 없음: /app/Landmark_detect.pyc\n";
  const std::string rootMissing =
      "DICOM 경로: /data\n[ERROR 103] 스크립트 없음: /Landmark_detect.pyc\n";
  return {
      {"absolute_path", "/app", false, "/", "/app/landmark-launcher", SYSTEM_PATH, true, ran, 0},
      {"dot_slash_from_its_folder", "/app", false, "/app", "./landmark-launcher", SYSTEM_PATH, true,
       ran, 0},
      {"relative_from_another_folder", "/app", false, "/elsewhere", "../app/landmark-launcher",
       SYSTEM_PATH, true, ran, 0},
      {"bare_name_on_path", "/app", false, "/elsewhere", "landmark-launcher", "/app", true, ran, 0},
      {"symbolic_link_elsewhere", "/app", false, "/elsewhere", "/links/landmark-launcher",
       SYSTEM_PATH, true, ran, 0},
      {"script_missing", "/app", false, "/elsewhere", "../app/landmark-launcher", SYSTEM_PATH,
       false, appMissing, 103},
      {"at_the_root_with_proc", "/", true, "/elsewhere", "/landmark-launcher", SYSTEM_PATH, true,
       ran, 0},
      {"at_the_root_with_proc_script_missing", "/", true, "/elsewhere", "/landmark-launcher",
       SYSTEM_PATH, false, rootMissing, 103},
      {"at_the_root_without_proc", "/", false, "/", "./landmark-launcher", SYSTEM_PATH, true, ran,
       0},
  };
}

class FreshRoot : public ::testing::TestWithParam<RootCase> {
 protected:
  void SetUp() override {
    if (LAUNCHER_SANITIZED) {
      GTEST_SKIP() << "the sanitizers' run time reads /proc itself";
    }
    if (geteuid() != 0) {
      GTEST_SKIP() << "building a fresh root needs root (mount namespaces, bind mounts, chroot)";
    }
    ProcessOptions probe;
    probe.executable = "/usr/bin/unshare";
    probe.arguments = {"--mount", "--propagation", "private", "/bin/true"};
    const ProcessResult result = RunProcess(probe);
    if (!result.exited || result.exitStatus != 0) {
      GTEST_SKIP() << "unshare --mount is refused here: " << result.err;
    }
  }
};

TEST_P(FreshRoot, LauncherFindsItsScriptWithoutHelp) {
  const RootCase& c = GetParam();
  const Sandbox sandbox;
  // The scratch folder becomes the root: the report fixture's /report.txt is its report file.
  const fs::path root = sandbox.Scratch();
  const fs::path folder = root / c.placement.substr(1);
  fs::create_directories(folder);
  fs::create_directories(root / "elsewhere");
  fs::create_directories(root / "links");
  fs::copy_file(sandbox.Launcher(), folder / "landmark-launcher");
  fs::create_symlink(fs::path(c.placement) / "landmark-launcher", root / "links/landmark-launcher");
  if (c.installScript) {
    fs::copy_file(fs::path(FIXTURE_DIR) / "report.py", folder / "Landmark_detect.py");
  }

  ProcessOptions options;
  options.executable = "/bin/bash";
  options.arguments = {FRESH_ROOT_SCRIPT,  root.string(), PYTHON_PREFIX, c.proc ? "proc" : "none",
                       c.workingDirectory, c.command,     "/data"};
  options.environment["PATH"] = c.path;
  options.environment["FIXTURE_REPORT"] = "/report.txt";
  const ProcessResult result = RunProcess(options);
  ExpectRunEnd(result, c.expectedOut, c.outcome, "");
  if (c.installScript) {
    auto report = sandbox.ReadReport();
    EXPECT_EQ(report["exe"], c.placement);
    EXPECT_EQ(report["dicom"], "/data");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FreshRoot, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
