// A caller may hand the launcher a non-blocking standard output. A pipe that is full for a moment
// makes the launcher wait until it takes more, and every line still arrives, the outcome line
// included.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sandbox.h"

namespace {

using namespace std::chrono_literals;

const std::string DICOM = "/data/dicom/case01";
const std::string ECHO = "DICOM 경로: " + DICOM + "\n";
constexpr auto BLOCK_LIMIT = 300s;

// Long runs of the fill byte shown by their length, so that a failure stays readable.
std::string Shown(const std::string& out) {
  std::string shown;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t run = out.find_first_not_of(LauncherProcess::FILL_BYTE, at);
    const std::size_t length = (run == std::string::npos ? out.size() : run) - at;
    if (length >= 16) {
      shown.append("<").append(std::to_string(length)).append(" fill bytes>");
      at += length;
    } else {
      shown += out[at++];
    }
  }
  return shown;
}

struct FullCase {
  std::string name;
  bool fullAtEcho;     // the pipe is full when the launcher writes its first line
  bool fullAtOutcome;  // and again when it writes the outcome line
};

void PrintTo(const FullCase& testCase, std::ostream* out) { *out << testCase.name; }

class NonBlockingOutput : public ::testing::TestWithParam<FullCase> {};

TEST_P(NonBlockingOutput, FullPipeIsWaitedFor) {
  const FullCase& c = GetParam();
  const Sandbox sandbox;
  sandbox.InstallScript("stdin_gate.py");
  ProcessOptions options = sandbox.Options({DICOM});
  options.environment["FIXTURE_RESULT"] = std::string("7");
  options.output = ProcessOptions::Output::kNonBlockingPipe;
  options.outputFullAtStart = c.fullAtEcho;
  LauncherProcess process(options);
  std::string expected(process.PrefilledBytes(), LauncherProcess::FILL_BYTE);
  if (c.fullAtEcho) {
    ASSERT_TRUE(process.WaitUntilBlockedInPoll(BLOCK_LIMIT))
        << "the launcher never waited for the full pipe; written: " << Shown(process.OutputSoFar());
  }
  expected += ECHO;
  ASSERT_TRUE(process.WaitForOutput([&](const std::string& out) { return out == expected; }, 300s))
      << "written: " << Shown(process.OutputSoFar());
  if (c.fullAtOutcome) {
    // The script holds main until the pipe is full again.
    expected += std::string(process.FillOutputPipe(), LauncherProcess::FILL_BYTE);
  }
  process.Write("go\n");
  if (c.fullAtOutcome) {
    ASSERT_TRUE(process.WaitUntilBlockedInPoll(BLOCK_LIMIT))
        << "the launcher never waited for the full pipe; written: " << Shown(process.OutputSoFar());
  }
  expected += "ErrorCode: 7\n";
  const ProcessResult result = process.Finish();
  EXPECT_TRUE(result.out == expected)
      << "written:  " << Shown(result.out) << "\nexpected: " << Shown(expected);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitStatus, 7);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, NonBlockingOutput,
                         ::testing::Values(FullCase{"full_at_echo", true, false},
                                           FullCase{"full_at_outcome", false, true},
                                           FullCase{"full_at_both", true, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
