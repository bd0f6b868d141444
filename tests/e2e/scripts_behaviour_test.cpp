// Scripts that linger, print much or interrupt themselves: each ends as its contract says, and
// nothing the script printed comes after the "ErrorCode: " line or is lost.
#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"

namespace {

struct BehaviourCase {
  std::string name;
  Environment environment;
  std::string scriptOut;  // what the script prints, between the echo and the report
  int exitStatus;
  std::string stderrHas;
};

void PrintTo(const BehaviourCase& testCase, std::ostream* out) { *out << testCase.name; }

std::string MuchOutput() {
  std::string out;
  const std::string line = std::string(1023, 'x') + "\n";
  for (int i = 0; i < 10 * 1024; ++i) {
    out += line;
  }
  return out;
}

class ScriptBehaviour : public ::testing::TestWithParam<BehaviourCase> {};

TEST_P(ScriptBehaviour, EndsAsTheContractSays) {
  const BehaviourCase& c = GetParam();
  const Sandbox sandbox;
  const ProcessResult result =
      sandbox.Run("behaviours.py", StartWith(Start::kPassed, "/data"), c.environment);
  ExpectRunEnd(
      result,
      "DICOM 경로: /data\n" + c.scriptOut + "ErrorCode: " + std::to_string(c.exitStatus) + "\n",
      c.exitStatus, c.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptBehaviour,
    ::testing::Values(
        BehaviourCase{"non_daemon_thread_outlives_main",
                      {{"FIXTURE_BEHAVIOUR", "late_thread"}},
                      "thread done\n",
                      5,
                      ""},
        BehaviourCase{"prints_10_mib", {{"FIXTURE_BEHAVIOUR", "print_much"}}, MuchOutput(), 5, ""},
        BehaviourCase{"prints_korean_under_the_c_locale",
                      {{"FIXTURE_BEHAVIOUR", "print_korean"}, {"LC_ALL", "C"}},
                      "한국어 출력: 랜드마크\n",
                      5,
                      ""},
        // Only the process that was started reports: the child ends with its outcome alone.
        BehaviourCase{
            "forked_child_returns", {{"FIXTURE_BEHAVIOUR", "fork_child"}}, "child exit 7\n", 5, ""},
        BehaviourCase{"interrupts_itself",
                      {{"FIXTURE_BEHAVIOUR", "interrupt"}},
                      "",
                      999,
                      "KeyboardInterrupt"}),
    [](const auto& info) { return info.param.name; });

// In a person's run the forked child does not wait for a key on the shared input either: the
// parent's pause comes only once the child has ended.
TEST(ScriptBehaviour, ForkedChildOfAPersonsRunDoesNotWait) {
  const Sandbox sandbox;
  sandbox.InstallScript("behaviours.py");
  ProcessOptions options = sandbox.Options({});
  options.environment["FIXTURE_BEHAVIOUR"] = "fork_child";
  LauncherProcess process(options);
  process.Write("/data\n");
  const std::string expected =
      "DICOM directory: \nchild exit 7\nErrorCode: 5\n아무 키나 누르세요...";
  ASSERT_TRUE(process.WaitForOutput([&](const std::string& out) { return out == expected; },
                                    std::chrono::seconds(300)))
      << testing::PrintToString(process.OutputSoFar());
  process.Write("k");
  const ProcessResult result = process.Finish();
  ExpectRunEnd(result, expected, 5, "");
}

}  // namespace
