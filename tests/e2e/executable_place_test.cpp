// Where the launcher itself lies: odd folder names, a symbolic link, a path the kernel
// cannot name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sandbox.h"

namespace {

TEST(ExecutablePlace, FolderWithSpacesQuotesAndKorean) {
  const Sandbox sandbox("실행 파일 's \"folder\"");
  sandbox.InstallScript("report.py");
  const ProcessResult result = RunProcess(sandbox.Options({"/data"}));
  EXPECT_EQ(result.out, "DICOM 경로: /data\nErrorCode: 0\n");
  EXPECT_EQ(sandbox.ReadReport()["exe"], sandbox.Folder());
}

TEST(ExecutablePlace, StartedThroughASymbolicLinkUsesTheRealFolder) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  const std::string link = sandbox.Scratch() + "/linked-launcher";
  std::filesystem::create_symlink(sandbox.Launcher(), link);
  ProcessOptions options = sandbox.Options({"/data"});
  options.executable = link;
  const ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.out, "DICOM 경로: /data\nErrorCode: 0\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sandbox.ReadReport()["exe"], sandbox.Folder());
}

// On Linux a backslash is a character of a file name like any other: a launcher named with one
// still finds the script in its own folder.
TEST(ExecutablePlace, BackslashInItsNameSeparatesNothing) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  const std::string renamed = sandbox.Folder() + "/landmark\\launcher";
  std::filesystem::copy_file(sandbox.Launcher(), renamed);
  ProcessOptions options = sandbox.Options({"/data"});
  options.executable = renamed;
  const ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.out, "DICOM 경로: /data\nErrorCode: 0\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sandbox.ReadReport()["exe"], sandbox.Folder());
}

// The kernel names no executable path longer than a page, and no working directory either: the
// launcher finds its script by the name it was started with, relative as it is, and the
// interpreter, like a plain python3.10 there, cannot import from a folder it cannot name.
TEST(ExecutablePlace, PathLongerThanTheKernelNamesFindsTheScriptByTheInvocationName) {
  const Sandbox sandbox;
  // Built one folder at a time: no single call may take a path this long.
  std::string script = "set -e; cd '" + sandbox.Scratch() + "'; for i in $(seq 1 20); do ";
  script += "d=$(printf 'folder%0240d' $i); mkdir \"$d\"; cd \"$d\"; done; ";
  script += "cp '" + sandbox.Launcher() + "' .; cp '" + std::string(FIXTURE_DIR) +
            "/returns.py' Landmark_detect.py; ./landmark-launcher /data";
  ProcessOptions options = sandbox.Options({"-c", script});
  options.executable = "/bin/bash";
  options.environment["FIXTURE_RESULT"] = "0";
  const ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.out, "DICOM 경로: /data\n[ERROR 105] 모듈 임포트 실패\nErrorCode: 105\n");
  EXPECT_EQ(result.exitStatus, 105) << result.err;
  EXPECT_NE(result.err.find("No module named 'Landmark_detect'"), std::string::npos) << result.err;
  // Only a tool that walks the tree one folder at a time can remove it.
  EXPECT_EQ(std::system(("rm -rf '" + sandbox.Scratch() + "'").c_str()), 0);
}

}  // namespace
