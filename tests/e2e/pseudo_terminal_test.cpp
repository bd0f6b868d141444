// A person at a Linux terminal: the folder typed at the prompt, and the pause, which takes the
// whole line it ends on, so that nothing typed there reaches the shell that reads the terminal
// next. The terminal echoes what is typed and shows LF as CR LF.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "sandbox.h"

namespace {

using namespace std::chrono_literals;

constexpr auto SCREEN_LIMIT = 300s;
const std::string PROMPT = "DICOM directory: ";
const std::string PAUSE = "아무 키나 누르세요...";
const std::string EMPTY_FOLDER_LINE = "[ERROR 201] DICOM 경로 없음\r\n";

// What the terminal shows for typed text: LF as CR LF.
std::string Echoed(const std::string& typed) {
  std::string shown;
  for (const char character : typed) {
    shown += character == '\n' ? std::string("\r\n") : std::string(1, character);
  }
  return shown;
}

struct TerminalCase {
  std::string name;
  std::string folder;        // typed at the prompt, before Enter
  std::string typedAtPause;  // a whole line, Enter included
  int result;                // what main returns
};

void PrintTo(const TerminalCase& testCase, std::ostream* out) { *out << testCase.name; }

class PseudoTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(PseudoTerminal, PauseTakesTheWholeLine) {
  const TerminalCase& c = GetParam();
  const bool empty = c.folder.empty();
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  ProcessOptions options = sandbox.Options({});
  options.terminal = true;
  options.environment["FIXTURE_RESULT"] = std::to_string(c.result);
  LauncherProcess process(options);

  std::string screen = PROMPT;
  const auto shows = [&](const std::string& expected) {
    return process.WaitForOutput([&](const std::string& out) { return out == expected; },
                                 SCREEN_LIMIT);
  };
  ASSERT_TRUE(shows(screen)) << "screen: " << testing::PrintToString(process.OutputSoFar());
  process.Write(c.folder + "\n");
  // The echoed line, then the launcher's own line feed after the typed line.
  screen += Echoed(c.folder + "\n") + "\r\n";
  const int outcome = empty ? 201 : c.result;
  // The wait after an empty folder has no prompt.
  screen += empty ? EMPTY_FOLDER_LINE : "ErrorCode: " + std::to_string(outcome) + "\r\n" + PAUSE;
  ASSERT_TRUE(shows(screen)) << "screen: " << testing::PrintToString(process.OutputSoFar());
  process.Write(c.typedAtPause);
  screen += Echoed(c.typedAtPause);
  ASSERT_TRUE(process.WaitForExit(SCREEN_LIMIT))
      << "still waiting; screen: " << testing::PrintToString(process.OutputSoFar());

  const ProcessResult result = process.Finish();
  EXPECT_EQ(result.out, screen);
  EXPECT_EQ(result.terminalInputLeft, "") << "left in the terminal for its next reader";
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitStatus, outcome);
  EXPECT_EQ(result.err, "");
  if (!empty) {
    EXPECT_EQ(sandbox.ReadReport()["dicom"], c.folder);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PseudoTerminal,
    ::testing::Values(
        TerminalCase{"folder_then_command_at_pause", "/data/case 01", "rm -rf data\n", 3},
        TerminalCase{"korean_folder_then_korean_at_pause", "/data/환자 폴더", "계속\n", 0},
        TerminalCase{"folder_then_enter_at_pause", "/data/x", "\n", 7},
        TerminalCase{"empty_line_then_command", "", "rm -rf data\n", 0},
        TerminalCase{"empty_line_then_enter", "", "\n", 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// A script that left the terminal changed: non-blocking after an event loop read it, raw, polling
// (VMIN 0, with or without a VTIME), or with another file on descriptor 0, or with a watchdog
// timer still armed. The pause still waits, and one key, or one line, ends it; also after main
// raised.
TEST(PseudoTerminal, PauseWaitsWhateverTheScriptLeftTheTerminalIn) {
  struct Case {
    std::string action;
    std::string key;
    int outcome = 0;
  };
  for (const Case& c :
       {Case{"asyncio_reader", "\n"}, Case{"set_nonblocking", "x\n"}, Case{"raw_terminal", "\r"},
        Case{"raw_terminal", "x"}, Case{"poll_terminal", "x"}, Case{"poll_terminal_vtime", "x"},
        Case{"poll_terminal_then_raise", "x", 999}, Case{"devnull_on_stdin", "x\n"},
        Case{"real_timer_pending", "x\n"}}) {
    SCOPED_TRACE(c.action + " " + testing::PrintToString(c.key));
    const Sandbox sandbox;
    sandbox.InstallScript("streams.py");
    ProcessOptions options = sandbox.Options({});
    options.terminal = true;
    options.environment["FIXTURE_ACTION"] = c.action;
    LauncherProcess process(options);
    const auto showsAtEnd = [&](const std::string& tail) {
      return process.WaitForOutput(
          [&](const std::string& out) {
            return out.size() >= tail.size() &&
                   out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
          },
          SCREEN_LIMIT);
    };
    ASSERT_TRUE(showsAtEnd(PROMPT)) << testing::PrintToString(process.OutputSoFar());
    process.Write("/data/x\n");
    ASSERT_TRUE(showsAtEnd(PAUSE)) << testing::PrintToString(process.OutputSoFar());
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(process.HasExited()) << "the pause did not wait";
    process.Write(c.key);
    ASSERT_TRUE(process.WaitForExit(SCREEN_LIMIT)) << "one key did not end the pause; screen: "
                                                   << testing::PrintToString(process.OutputSoFar());
    const ProcessResult result = process.Finish();
    EXPECT_EQ(result.exitStatus, c.outcome % 256);
    if (c.outcome == 0) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find("RuntimeError: cancelled"), std::string::npos) << result.err;
    }
  }
}

}  // namespace
