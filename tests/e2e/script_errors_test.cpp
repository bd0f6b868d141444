// Errors the script raises where the launcher looks: in its own excepthook, and while main is
// looked up. A SystemExit ends the run wherever it is raised and whatever the caller's
// environment says; any other error keeps its outcome and shows its traceback.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "sandbox.h"

namespace {

struct ErrorCase {
  std::string name;
  std::string fixture;
  Environment environment;
  std::string linesAfterFolder;
  int outcome;
  std::string stderrHas;  // empty: standard error stays empty
  bool reported;          // the "ErrorCode: " line and, for a person, the pause follow
};

void PrintTo(const ErrorCase& testCase, std::ostream* out) { *out << testCase.name; }

using ErrorParam = std::tuple<ErrorCase, bool, Start>;

class ScriptErrors : public ::testing::TestWithParam<ErrorParam> {};

TEST_P(ScriptErrors, EndAsRaised) {
  const auto& [c, inspect, start] = GetParam();
  Environment environment = c.environment;
  environment["PYTHONINSPECT"] = inspect ? std::optional<std::string>("1") : std::nullopt;
  const Sandbox sandbox;
  const Started started = StartWith(start, "/data/dicom/case01");
  const ProcessResult result = sandbox.Run(c.fixture, started, environment);
  ExpectRunEnd(result,
               started.folderLines + c.linesAfterFolder + (c.reported ? AfterReport(start) : ""),
               c.outcome, c.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptErrors,
    ::testing::Combine(::testing::Values(
                           ErrorCase{
                               "excepthook_exits", "excepthook_exits.py", {}, "", 42, "", false},
                           ErrorCase{"main_lookup_exits",
                                     "entry_lookup_raises.py",
                                     {{"FIXTURE_LOOKUP", "exit"}},
                                     "",
                                     6,
                                     "",
                                     false},
                           ErrorCase{"main_lookup_fails_to_import",
                                     "entry_lookup_raises.py",
                                     {{"FIXTURE_LOOKUP", "import"}},
                                     "[ERROR 104] main() 함수 없음\nErrorCode: 104\n",
                                     104,
                                     "ImportError: the lazily loaded main is missing\n",
                                     true},
                           ErrorCase{"main_lookup_finds_no_attribute",
                                     "entry_lookup_raises.py",
                                     {{"FIXTURE_LOOKUP", "missing"}},
                                     "[ERROR 104] main() 함수 없음\nErrorCode: 104\n",
                                     104,
                                     "",
                                     true}),
                       ::testing::Bool(), ::testing::Values(Start::kPassed, Start::kTyped)),
    [](const auto& info) {
      return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_inspect" : "") + "_" +
             NameOf(std::get<2>(info.param));
    });

}  // namespace
