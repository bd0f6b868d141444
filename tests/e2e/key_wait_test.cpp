// The waits for a key: they really wait for input, and the ends that must not wait do not.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "sandbox.h"

namespace {

using namespace std::chrono_literals;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct WaitCase {
  std::string name;
  std::string fixture;
  std::string typed;
  std::string outputBeforeWait;
  int outcome;
  // What the script does to the standard input it shares with the launcher (streams.py).
  std::string action = "";
  // How long the pause must have waited before the key comes: past any timer the script left.
  std::chrono::milliseconds keyAfter = 300ms;
};

void PrintTo(const WaitCase& testCase, std::ostream* out) { *out << testCase.name; }

class KeyWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(KeyWait, ProcessStaysUntilACharacterArrives) {
  const Sandbox sandbox;
  sandbox.InstallScript(GetParam().fixture);
  ProcessOptions options = sandbox.Options({});
  options.environment["FIXTURE_RESULT"] = "0";
  options.environment["FIXTURE_ACTION"] = GetParam().action;
  LauncherProcess process(options);
  process.Write(GetParam().typed);
  const std::string expected = GetParam().outputBeforeWait;
  ASSERT_TRUE(process.WaitForOutput([&](const std::string& out) { return out == expected; }, 300s))
      << "written so far: " << testing::PrintToString(process.OutputSoFar());
  std::this_thread::sleep_for(GetParam().keyAfter);
  EXPECT_FALSE(process.HasExited());
  process.Write("k");
  const ProcessResult result = process.Finish();
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exitStatus, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyWait,
    ::testing::Values(
        WaitCase{"after_report", "returns.py", "/data\n",
                 "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...", 0},
        WaitCase{"after_empty_folder_without_prompt", "returns.py", "\n",
                 "DICOM directory: \n[ERROR 201] DICOM 경로 없음\n", 201},
        WaitCase{"after_script_made_input_non_blocking", "streams.py", "/data\n",
                 "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...", 0, "set_nonblocking"},
        WaitCase{"after_script_read_input_through_an_event_loop", "streams.py", "/data\n",
                 "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...", 0, "asyncio_reader"},
        WaitCase{"after_script_closed_descriptors_it_did_not_open", "streams.py", "/data\n",
                 "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...", 0, "close_descriptors"},
        // The pause reads the standard input the launcher was started with.
        WaitCase{"after_script_put_another_file_on_descriptor_0", "streams.py", "/data\n",
                 "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...", 0, "devnull_on_stdin"},
        // The script's time is over once its interpreter has stopped: a watchdog it left armed
        // (alarm(1), or ITIMER_REAL at 0.2 s) goes off before the key, and the pause still waits.
        WaitCase{"after_script_left_an_alarm_pending", "streams.py", "/data\n",
                 "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...", 0, "alarm_pending",
                 1500ms},
        WaitCase{"after_script_left_a_real_timer_pending", "streams.py", "/data\n",
                 "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...", 0,
                 "real_timer_pending"}),
    [](const auto& info) { return info.param.name; });

struct NoWaitCase {
  std::string name;
  bool installScript;
  std::vector<std::string> arguments;
  std::string typed;
  int outcome;
};

void PrintTo(const NoWaitCase& testCase, std::ostream* out) { *out << testCase.name; }

class NoKeyWait : public ::testing::TestWithParam<NoWaitCase> {};

TEST_P(NoKeyWait, EndsWithStandardInputStillOpen) {
  const Sandbox sandbox;
  if (GetParam().installScript) {
    sandbox.InstallScript("returns.py");
  }
  ProcessOptions options = sandbox.Options(GetParam().arguments);
  options.environment["FIXTURE_RESULT"] = "0";
  LauncherProcess process(options);
  process.Write(GetParam().typed);
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (!process.HasExited() && std::chrono::steady_clock::now() < deadline) {
    process.WaitForOutput([](const std::string&) { return false; }, 20ms);
  }
  ASSERT_TRUE(process.HasExited())
      << "written so far: " << testing::PrintToString(process.OutputSoFar());
  const ProcessResult result = process.Finish();
  EXPECT_EQ(result.exitStatus, GetParam().outcome);
  EXPECT_FALSE(EndsWith(result.out, "아무 키나 누르세요...")) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoKeyWait,
    ::testing::Values(NoWaitCase{"script_missing_interactive", false, {}, "/data\n", 103},
                      NoWaitCase{"empty_argument", true, {""}, "", 201},
                      NoWaitCase{"passed_folder", true, {"/data"}, "", 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
