// What the script printed before its import failed, before main turned out missing or before main
// returned comes out before the launcher's line, wherever it was still held: in the stream that
// sys.stdout no longer names, or in the C runtime's own buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"

namespace {

const std::string DICOM = "/data/dicom/case01";
const std::string ECHO = "DICOM 경로: " + DICOM + "\n";

struct OrderCase {
  std::string name;
  std::string print;  // FIXTURE_PRINT: "python" or "c"
  std::string end;    // FIXTURE_END
  std::string printed;
  std::string launcherLines;
  int outcome;
  std::string stderrHas;
};

void PrintTo(const OrderCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<OrderCase> Cases() {
  struct End {
    std::string name;
    std::string lines;
    int outcome;
    std::string stderrHas;
  };
  const std::vector<End> ends = {
      {"import_raises", "[ERROR 105] 모듈 임포트 실패\nErrorCode: 105\n", 105,
       "RuntimeError: boom at import"},
      {"no_main", "[ERROR 104] main() 함수 없음\nErrorCode: 104\n", 104, ""},
      {"main", "ErrorCode: 0\n", 0, ""},
  };
  std::vector<OrderCase> cases;
  for (const auto& [print, printed] : std::vector<std::pair<std::string, std::string>>{
           {"python", "top from Python\n"}, {"c", "top from C\n"}}) {
    for (const End& end : ends) {
      cases.push_back({print + "_then_" + end.name, print, end.name, printed, end.lines,
                       end.outcome, end.stderrHas});
    }
  }
  return cases;
}

class OutputOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OutputOrder, ScriptTextComesBeforeTheLauncherLine) {
  const OrderCase& c = GetParam();
  const Sandbox sandbox;
  sandbox.InstallScript("output_order.py");
  ProcessOptions options = sandbox.Options({DICOM});
  options.environment["FIXTURE_PRINT"] = c.print;
  options.environment["FIXTURE_END"] = c.end;
  // The interpreter's own stream holds what print() wrote only when it is buffered, as it is for
  // a pipe unless the caller asked otherwise.
  options.environment["PYTHONUNBUFFERED"] = std::nullopt;
  const ProcessResult result = RunProcess(options);
  ExpectRunEnd(result, ECHO + c.printed + c.launcherLines, c.outcome, c.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputOrder, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
