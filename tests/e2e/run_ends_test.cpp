// Every end of a run, as bytes on standard output and the exit status the parent sees, whether a
// program passed the folder or a person typed it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sandbox.h"

namespace {

const std::string DICOM = "/data/dicom/case01";

struct RunEndCase {
  std::string name;
  std::string fixture;  // empty: no script beside the launcher
  std::string folder;
  Environment environment;
  // After the folder's lines. Here and in stderrHas "{dir}" stands for the launcher's folder.
  std::string lines;
  int outcome;
  bool reported;          // the "ErrorCode: " line follows, and the pause when a person started it
  std::string stderrHas;  // empty: standard error stays empty
};

void PrintTo(const RunEndCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<RunEndCase> Cases() {
  auto returns = [](const std::string& name, const std::string& expression, int code) {
    return RunEndCase{name, "returns.py", DICOM, {{"FIXTURE_RESULT", expression}},
                      "",   code,         true,  ""};
  };
  return {
      returns("returns_zero", "0", 0),
      returns("returns_negative", "-7", -7),
      returns("returns_true", "True", 1),
      returns("returns_false", "False", 0),
      returns("returns_int_subclass", "IntSub(42)", 42),
      returns("returns_int32_max", "2**31 - 1", 2147483647),
      returns("returns_int32_min", "-2**31", -2147483647 - 1),
      returns("returns_above_int32", "2**31", -1),
      returns("returns_below_int32", "-2**31 - 1", -1),
      returns("returns_huge_int", "10**100", -1),
      returns("returns_numeric_str", "'5'", 999),
      returns("returns_index_only_object", "IndexOnly()", 999),
      returns("returns_none", "None", 999),
      returns("returns_float", "1.5", 999),
      returns("returns_own_103", "103", 103),
      returns("returns_own_201", "201", 201),
      {"main_raises", "raises.py", DICOM, {}, "", 999, true, "ValueError: boom in main"},
      {"import_raises",
       "import_raises.py",
       DICOM,
       {},
       "loading\n[ERROR 105] 모듈 임포트 실패\n",
       105,
       true,
       "RuntimeError: boom at import"},
      {"main_missing", "no_main.py", DICOM, {}, "[ERROR 104] main() 함수 없음\n", 104, true, ""},
      {"main_not_callable",
       "main_not_callable.py",
       DICOM,
       {},
       "[ERROR 104] main() 함수 없음\n",
       104,
       true,
       ""},
      {"script_missing",
       "",
       DICOM,
       {},
       "[ERROR 103] 스크립트 없음: {dir}/Landmark_detect.pyc\n",
       103,
       false,
       ""},
      {"empty_folder", "returns.py", "", {}, "[ERROR 201] DICOM 경로 없음\n", 201, false, ""},
  };
}

// With the trace asked for, standard output and the exit status stay the same; standard error
// adds the trace's lines and ends with the outcome's.
using RunEndParam = std::tuple<RunEndCase, Start, bool>;

class RunEnds : public ::testing::TestWithParam<RunEndParam> {};

TEST_P(RunEnds, WritesTheLinesAndExitsWithTheOutcome) {
  const auto& [c, start, traced] = GetParam();
  const Sandbox sandbox;
  Environment environment = c.environment;
  environment["LANDMARK_LAUNCHER_TRACE"] = traced ? std::optional<std::string>("1") : std::nullopt;
  const ProcessResult result = sandbox.Run(c.fixture, StartWith(start, c.folder), environment);
  std::string expected = StartWith(start, c.folder).folderLines + sandbox.Expand(c.lines);
  if (c.reported) {
    expected += "ErrorCode: " + std::to_string(c.outcome) + "\n" + AfterReport(start);
  }
  const std::string stderrHas = sandbox.Expand(c.stderrHas);
  if (!traced) {
    ExpectRunEnd(result, expected, c.outcome, stderrHas);
    return;
  }
  EXPECT_EQ(result.out, expected);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitStatus, c.outcome & 0xFF);
  EXPECT_NE(result.err.find(stderrHas), std::string::npos) << result.err;
  const std::string outcomeLine =
      "[landmark-launcher trace] outcome: " + std::to_string(c.outcome) + ", ";
  EXPECT_NE(result.err.rfind(outcomeLine), std::string::npos) << result.err;
  EXPECT_GT(result.err.rfind(outcomeLine), result.err.rfind("[landmark-launcher trace] DICOM"))
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(Table, RunEnds,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(Start::kPassed, Start::kTyped),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" +
                                  NameOf(std::get<1>(info.param)) +
                                  (std::get<2>(info.param) ? "_traced" : "");
                         });

TEST(RunEnds, SeveralArgumentsUseTheFirst) {
  const Sandbox sandbox;
  const ProcessResult result =
      sandbox.Run("returns.py", {{DICOM, "second", "third"}, "", ""}, {{"FIXTURE_RESULT", "0"}});
  ExpectRunEnd(result, "DICOM 경로: " + DICOM + "\nErrorCode: 0\n", 0, "");
}

TEST(RunEnds, TypedInputAtItsEndGives201) {
  const Sandbox sandbox;
  const ProcessResult result = sandbox.Run("returns.py", {{}, "", ""});
  ExpectRunEnd(result, "DICOM directory: \n[ERROR 201] DICOM 경로 없음\n", 201, "");
}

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
  ProcessOptions options = sandbox.Options({DICOM});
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
