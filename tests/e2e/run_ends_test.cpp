// Every end of a run, as bytes on standard output and the exit status the parent sees.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

const std::string DICOM = "/data/dicom/case01";
const std::string ECHO = "DICOM 경로: " + DICOM + "\n";

struct RunEndCase {
  std::string name;
  std::string fixture;                                // empty: no script beside the launcher
  std::optional<std::vector<std::string>> arguments;  // nullopt: started without arguments
  std::string input;
  std::map<std::string, std::optional<std::string>> environment;
  std::string expectedOut;  // "{dir}" stands for the launcher's folder
  int expectedOutcome;
  std::string stderrHas;  // empty: standard error stays empty
};

void PrintTo(const RunEndCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<std::string> PassedFolder() { return {DICOM}; }

std::vector<RunEndCase> Cases() {
  const std::string outcome0 = ECHO + "ErrorCode: 0\n";
  auto returns = [&](const std::string& name, const std::string& expression,
                     const std::string& shown, int code) {
    return RunEndCase{name,
                      "returns.py",
                      PassedFolder(),
                      "",
                      {{"FIXTURE_RESULT", expression}},
                      ECHO + "ErrorCode: " + shown + "\n",
                      code,
                      ""};
  };
  return {
      returns("returns_zero", "0", "0", 0),
      returns("returns_negative", "-7", "-7", -7),
      returns("returns_true", "True", "1", 1),
      returns("returns_false", "False", "0", 0),
      returns("returns_int_subclass", "IntSub(42)", "42", 42),
      returns("returns_int32_max", "2**31 - 1", "2147483647", 2147483647),
      returns("returns_int32_min", "-2**31", "-2147483648", -2147483647 - 1),
      returns("returns_above_int32", "2**31", "-1", -1),
      returns("returns_below_int32", "-2**31 - 1", "-1", -1),
      returns("returns_huge_int", "10**100", "-1", -1),
      returns("returns_numeric_str", "'5'", "999", 999),
      returns("returns_index_only_object", "IndexOnly()", "999", 999),
      returns("returns_none", "None", "999", 999),
      returns("returns_float", "1.5", "999", 999),
      returns("returns_own_103", "103", "103", 103),
      returns("returns_own_201", "201", "201", 201),
      {"main_raises",
       "raises.py",
       PassedFolder(),
       "",
       {},
       ECHO + "ErrorCode: 999\n",
       999,
       "ValueError: boom in main"},
      {"import_raises",
       "import_raises.py",
       PassedFolder(),
       "",
       {},
       ECHO + "loading\n[ERROR 105] 모듈 임포트 실패\nErrorCode: 105\n",
       105,
       "RuntimeError: boom at import"},
      {"main_missing",
       "no_main.py",
       PassedFolder(),
       "",
       {},
       ECHO + "[ERROR 104] main() 함수 없음\nErrorCode: 104\n",
       104,
       ""},
      {"main_not_callable",
       "main_not_callable.py",
       PassedFolder(),
       "",
       {},
       ECHO + "[ERROR 104] main() 함수 없음\nErrorCode: 104\n",
       104,
       ""},
      {"script_missing",
       "",
       PassedFolder(),
       "",
       {},
       ECHO + "[ERROR 103] 스크립트 없음: {dir}/Landmark_detect.pyc\n",
       103,
       ""},
      {"empty_argument",
       "returns.py",
       std::vector<std::string>{""},
       "",
       {},
       "DICOM 경로: \n[ERROR 201] DICOM 경로 없음\n",
       201,
       ""},
      {"several_arguments_use_the_first",
       "returns.py",
       std::vector<std::string>{DICOM, "second", "third"},
       "",
       {{"FIXTURE_RESULT", "0"}},
       outcome0,
       0,
       ""},
      {"exit_at_import",
       "exits.py",
       PassedFolder(),
       "",
       {{"FIXTURE_EXIT", "3"}},
       ECHO + "script output before exit\n",
       3,
       ""},
      {"exit_in_main_zero",
       "exits.py",
       PassedFolder(),
       "",
       {{"FIXTURE_EXIT", "0"}, {"FIXTURE_EXIT_IN_MAIN", "1"}},
       ECHO + "script output before exit\n",
       0,
       ""},
      {"exit_in_main_none",
       "exits.py",
       PassedFolder(),
       "",
       {{"FIXTURE_EXIT", "None"}, {"FIXTURE_EXIT_IN_MAIN", "1"}},
       ECHO + "script output before exit\n",
       0,
       ""},
      {"exit_in_main_text",
       "exits.py",
       PassedFolder(),
       "",
       {{"FIXTURE_EXIT", "'bye'"}, {"FIXTURE_EXIT_IN_MAIN", "1"}},
       ECHO + "script output before exit\n",
       1,
       "bye"},
      {"interactive_returns_zero",
       "returns.py",
       std::nullopt,
       DICOM + "\nk",
       {{"FIXTURE_RESULT", "0"}},
       "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...",
       0,
       ""},
      {"interactive_empty_line",
       "returns.py",
       std::nullopt,
       "\nk",
       {},
       "DICOM directory: \n[ERROR 201] DICOM 경로 없음\n",
       201,
       ""},
      {"interactive_input_at_end",
       "returns.py",
       std::nullopt,
       "",
       {},
       "DICOM directory: \n[ERROR 201] DICOM 경로 없음\n",
       201,
       ""},
      {"interactive_script_missing",
       "",
       std::nullopt,
       DICOM + "\n",
       {},
       "DICOM directory: \n[ERROR 103] 스크립트 없음: {dir}/Landmark_detect.pyc\n",
       103,
       ""},
      {"interactive_main_raises",
       "raises.py",
       std::nullopt,
       DICOM + "\nk",
       {},
       "DICOM directory: \nErrorCode: 999\n아무 키나 누르세요...",
       999,
       "ValueError"},
      {"interactive_exit_in_main_no_pause",
       "exits.py",
       std::nullopt,
       DICOM + "\nk",
       {{"FIXTURE_EXIT", "4"}, {"FIXTURE_EXIT_IN_MAIN", "1"}},
       "DICOM directory: \nscript output before exit\n",
       4,
       ""},
  };
}

class RunEnds : public ::testing::TestWithParam<RunEndCase> {};

TEST_P(RunEnds, WritesTheLinesAndExitsWithTheOutcome) {
  const RunEndCase& testCase = GetParam();
  const Sandbox sandbox;
  if (!testCase.fixture.empty()) {
    sandbox.InstallScript(testCase.fixture);
  }
  ProcessOptions options = sandbox.Options(testCase.arguments.value_or(std::vector<std::string>{}));
  for (const auto& [name, value] : testCase.environment) {
    options.environment[name] = value;
  }
  const ProcessResult result = RunProcess(options, testCase.input);

  std::string expected = testCase.expectedOut;
  const std::size_t placeholder = expected.find("{dir}");
  if (placeholder != std::string::npos) {
    expected.replace(placeholder, 5, sandbox.Folder());
  }
  ExpectRunEnd(result, expected, testCase.expectedOutcome, testCase.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(Table, RunEnds, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

struct OrderCase {
  std::string name;
  std::string fixture;
  std::string traceback;  // the traceback's last line
  std::string after;      // what follows it: the launcher's lines, in order
};

void PrintTo(const OrderCase& testCase, std::ostream* out) { *out << testCase.name; }

class TracebackOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TracebackOrder, TracebackComesBeforeTheLauncherLines) {
  const Sandbox sandbox;
  sandbox.InstallScript(GetParam().fixture);
  ProcessOptions options = sandbox.Options(PassedFolder());
  options.errorIntoOutput = true;
  const ProcessResult result = RunProcess(options);
  const std::string tail = GetParam().traceback + "\n" + GetParam().after;
  ASSERT_GE(result.out.size(), tail.size()) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail) << result.out;
  EXPECT_EQ(result.out.find("Traceback"), result.out.find("\nTraceback") + 1) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TracebackOrder,
    ::testing::Values(OrderCase{"import_raises", "import_raises.py", "RuntimeError: boom at import",
                                "[ERROR 105] 모듈 임포트 실패\nErrorCode: 105\n"},
                      OrderCase{"main_raises", "raises.py", "ValueError: boom in main",
                                "ErrorCode: 999\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
