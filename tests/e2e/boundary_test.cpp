// What the interpreter inherits from the caller, and what a script can do to the launcher's
// streams: the outcome still reaches the caller whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "sandbox.h"

namespace {

const std::string DICOM = "/data/dicom/case01";
const std::string ECHO = "DICOM 경로: " + DICOM + "\n";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct BoundaryCase {
  std::string name;
  std::string fixture;
  std::string folder;
  Environment environment;
  std::string expectedOut;
  int outcome;
  std::string stderrHas;
  std::optional<std::string> reportFile;  // what the script's own file holds, when it writes one
};

void PrintTo(const BoundaryCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<BoundaryCase> Cases() {
  const std::string notUtf8 = "/data/\xff\xfe-\xc3(";
  return {
      {"folder_not_utf8_prints_as_its_bytes",
       "boundary.py",
       notUtf8,
       {{"FIXTURE_ACTION", "print_folder"}},
       "DICOM 경로: " + notUtf8 + "\n" + notUtf8 + "\nErrorCode: 5\n",
       5,
       "",
       std::nullopt},
      {"path_unset_keeps_the_default_search",
       "boundary.py",
       DICOM,
       {{"FIXTURE_ACTION", "run_command"}, {"PATH", std::nullopt}},
       ECHO + "ErrorCode: 0\n",
       0,
       "",
       std::nullopt},
      {"stale_home_does_not_reach_children",
       "boundary.py",
       DICOM,
       {{"FIXTURE_ACTION", "child_interpreter"}, {"PYTHONHOME", "/nonexistent/home"}},
       ECHO + "child ok\nErrorCode: 0\n",
       0,
       "",
       std::nullopt},
      {"script_reopens_stdout",
       "boundary.py",
       DICOM,
       {{"FIXTURE_ACTION", "reopen_stdout"}},
       ECHO + "ErrorCode: 5\n",
       5,
       "",
       "DATA"},
      {"script_puts_null_over_stdout",
       "boundary.py",
       DICOM,
       {{"FIXTURE_ACTION", "null_over_stdout"}},
       ECHO + "ErrorCode: 5\n",
       5,
       "",
       std::nullopt},
  };
}

class Boundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(Boundary, OutcomeReachesTheCaller) {
  const BoundaryCase& c = GetParam();
  const Sandbox sandbox;
  const ProcessResult result =
      sandbox.Run(c.fixture, StartWith(Start::kPassed, c.folder), c.environment);
  ExpectRunEnd(result, c.expectedOut, c.outcome, c.stderrHas);
  if (c.reportFile.has_value()) {
    EXPECT_EQ(ReadFile(sandbox.ReportPath()), *c.reportFile);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Boundary, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// Started without arguments, the launcher takes the folder's line and nothing more: the rest of
// standard input reaches the script, whether it comes through a pipe or from a file.
TEST(Boundary, ScriptReadsWhatFollowsTheFolderLine) {
  for (const bool fromFile : {false, true}) {
    for (const std::string& line : {std::string("/data/a\n"), std::string("/data/a\r\n")}) {
      SCOPED_TRACE((fromFile ? "file, " : "pipe, ") + testing::PrintToString(line));
      const Sandbox sandbox;
      sandbox.InstallScript("boundary.py");
      ProcessOptions options = sandbox.Options({});
      options.environment["FIXTURE_ACTION"] = "read_stdin";
      const std::string input = line + "more\nlines\n";
      std::string piped = input;
      if (fromFile) {
        options.stdinFile = sandbox.Scratch() + "/input.txt";
        std::ofstream(options.stdinFile, std::ios::binary) << input;
        piped.clear();
      }
      const ProcessResult result = RunProcess(options, piped);
      ExpectRunEnd(result,
                   "DICOM directory: \n'more\\nlines\\n'\nErrorCode: 5\n아무 키나 누르세요...", 5,
                   "");
    }
  }
}

}  // namespace

namespace {

// With standard output redirected to a file, the launcher's lines and the script's land in it in
// the order written, and an interactive run leaves the pause prompt as its last text.
TEST(Boundary, OutputToAFileEndsWithThePausePrompt) {
  const Sandbox sandbox;
  sandbox.InstallScript("boundary.py");
  ProcessOptions options = sandbox.Options({});
  options.environment["FIXTURE_ACTION"] = "print_folder";
  options.stdoutFile = sandbox.Scratch() + "/out.txt";
  const ProcessResult result = RunProcess(options, "/data/a\nk");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(options.stdoutFile),
            "DICOM directory: \n/data/a\nErrorCode: 5\n아무 키나 누르세요...");
}

}  // namespace
