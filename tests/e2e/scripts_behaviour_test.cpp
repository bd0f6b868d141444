// Scripts that exit, linger, print much or interrupt themselves: each ends as its contract
// says, and nothing the script printed comes after the "ErrorCode: " line or is lost.
#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"

namespace {

struct BehaviourCase {
  std::string name;
  std::map<std::string, std::optional<std::string>> environment;
  std::string scriptOut;  // what the script prints, between the echo and the report
  bool reported;          // whether the "ErrorCode: " line follows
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
  const bool exits = c.environment.count("FIXTURE_EXIT") != 0;
  sandbox.InstallScript(exits ? "exits.py" : "behaviours.py");
  ProcessOptions options = sandbox.Options({"/data"});
  for (const auto& [name, value] : c.environment) {
    options.environment[name] = value;
  }
  const ProcessResult result = RunProcess(options);
  std::string expected = "DICOM 경로: /data\n" + c.scriptOut;
  if (c.reported) {
    expected += "ErrorCode: " + std::to_string(c.exitStatus) + "\n";
  }
  ExpectRunEnd(result, expected, c.exitStatus, c.stderrHas);
}

const std::string BEFORE_EXIT = "script output before exit\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptBehaviour,
    ::testing::Values(
        BehaviourCase{"exit_zero_at_import", {{"FIXTURE_EXIT", "0"}}, BEFORE_EXIT, false, 0, ""},
        BehaviourCase{"exit_none_at_import", {{"FIXTURE_EXIT", "None"}}, BEFORE_EXIT, false, 0, ""},
        BehaviourCase{
            "exit_text_at_import", {{"FIXTURE_EXIT", "'bye'"}}, BEFORE_EXIT, false, 1, "bye"},
        BehaviourCase{"exit_three_in_main",
                      {{"FIXTURE_EXIT", "3"}, {"FIXTURE_EXIT_IN_MAIN", "1"}},
                      BEFORE_EXIT,
                      false,
                      3,
                      ""},
        BehaviourCase{"non_daemon_thread_outlives_main",
                      {{"FIXTURE_BEHAVIOUR", "late_thread"}},
                      "thread done\n",
                      true,
                      5,
                      ""},
        BehaviourCase{
            "prints_10_mib", {{"FIXTURE_BEHAVIOUR", "print_much"}}, MuchOutput(), true, 5, ""},
        BehaviourCase{"prints_korean_under_the_c_locale",
                      {{"FIXTURE_BEHAVIOUR", "print_korean"}, {"LC_ALL", "C"}},
                      "한국어 출력: 랜드마크\n",
                      true,
                      5,
                      ""},
        BehaviourCase{"interrupts_itself",
                      {{"FIXTURE_BEHAVIOUR", "interrupt"}},
                      "",
                      true,
                      999,
                      "KeyboardInterrupt"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
