// What a caller's limits and sandbox do to a run: the outcome still reaches the caller whole.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "sandbox.h"

namespace {

using namespace std::chrono_literals;

// Standard output is a log file already at the caller's file-size limit: every write of the
// launcher fails, and the run goes on to its outcome instead of being killed.
TEST(CallerLimits, FullLogFileLeavesTheOutcome) {
  struct Case {
    std::string name;
    bool installScript;
    Started started;
    int outcome;
  };
  const Case cases[] = {
      {"passed_folder", true, StartWith(Start::kPassed, "/data/a"), 7},
      {"typed_folder", true, StartWith(Start::kTyped, "/data/a"), 7},
      {"empty_folder", true, StartWith(Start::kPassed, ""), 201},
      {"no_script", false, StartWith(Start::kPassed, "/data/a"), 103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sandbox sandbox;
    if (c.installScript) {
      sandbox.InstallScript("returns.py");
    }
    ProcessOptions options = sandbox.Options(c.started.arguments);
    options.environment["FIXTURE_RESULT"] = "7";
    options.stdoutFile = sandbox.Scratch() + "/run.log";
    options.fileSizeLimit = 1;
    const ProcessResult result = RunProcess(options, c.started.input);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, c.outcome);
    EXPECT_LE(ReadFile(options.stdoutFile).size(), 1U);
  }
}

// A sandbox that refuses to let the launcher look into its input pipe: the typed folder is read
// a byte at a time instead, as python3.10's input() reads it there.
TEST(CallerLimits, RefusedPipePeekStillReadsTheTypedFolder) {
  if (!SeccompAvailable()) {
    GTEST_SKIP() << "this kernel does not let the test install a seccomp filter";
  }
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(error);
    const Sandbox sandbox;
    sandbox.InstallScript("report.py");
    ProcessOptions options = sandbox.Options({});
    options.refusedCall = __NR_tee;
    options.refusedCallErrno = error;
    const ProcessResult result = RunProcess(options, "/data/환자 01\nrest for the script\nk");
    ExpectRunEnd(result, "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...", 0, "");
    EXPECT_EQ(sandbox.ReadReport()["dicom"], "/data/환자 01");
  }
}

// Standard input handed over in non-blocking mode, its line arriving only after the start: the
// prompt and the pause wait for it instead of taking it as the end of input.
TEST(CallerLimits, NonBlockingInputIsWaitedFor) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  ProcessOptions options = sandbox.Options({});
  options.stdinNonBlocking = true;
  LauncherProcess process(options);
  std::this_thread::sleep_for(300ms);
  process.Write("/data/late\n");
  const std::string beforeKey = "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...";
  ASSERT_TRUE(process.WaitForOutput([&](const std::string& out) { return out == beforeKey; }, 300s))
      << "written so far: " << testing::PrintToString(process.OutputSoFar());
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(process.HasExited()) << "the pause did not wait";
  process.Write("k");
  const ProcessResult result = process.Finish();
  ExpectRunEnd(result, beforeKey, 0, "");
  EXPECT_EQ(sandbox.ReadReport()["dicom"], "/data/late");
}

// Memory running out anywhere, from reading the arguments to the last line: every limit ends
// with an outcome line and an exit status, never with a signal.
TEST(CallerLimits, MemoryRunningOutAnywhereEndsWithALine) {
  if (LAUNCHER_SANITIZED) {
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits leave";
  }
  const Sandbox sandbox;
  sandbox.InstallScript("returns.py");
  // From the least the executable can be loaded in, through the library's loading and the
  // interpreter's start, to a whole run.
  for (std::size_t mebibytes = 1; mebibytes <= 32; ++mebibytes) {
    SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
    ProcessOptions options = sandbox.Options({"/data/a"});
    options.environment["FIXTURE_RESULT"] = "7";
    options.addressSpaceLimit = mebibytes * 1024 * 1024;
    const ProcessResult result = RunProcess(options, "");
    if (!result.exited && result.signal == SIGABRT &&
        result.err.find("Fatal Python error") != std::string::npos) {
      continue;  // the interpreter's own fatal error, which aborts in any embedding
    }
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    if (result.exitStatus == 127 && result.out.empty()) {
      continue;  // the system could not even load the executable
    }
    if (result.exitStatus == 7) {
      EXPECT_EQ(result.out, "DICOM 경로: /data/a\nErrorCode: 7\n");
    } else if (result.exitStatus == 105) {
      // The interpreter ran out while importing the script: a MemoryError, as it raises it.
      EXPECT_EQ(result.out, "DICOM 경로: /data/a\n[ERROR 105] 모듈 임포트 실패\nErrorCode: 105\n");
      EXPECT_NE(result.err.find("MemoryError"), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.exitStatus, 999 % 256) << result.out << result.err;
      const std::string tail = "Unknown error occurred\nErrorCode: 999\n";
      EXPECT_TRUE(result.out.size() >= tail.size() &&
                  result.out.compare(result.out.size() - tail.size(), tail.size(), tail) == 0)
          << result.out;
    }
  }
}

}  // namespace
