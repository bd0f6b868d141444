// A script that closes every inherited descriptor closes the launcher's copy of standard output
// too, and the next file it opens takes that number. The launcher's lines go to the stream it was
// started with or nowhere: never into a file of the script's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

const std::string DICOM = "/data/dicom/case01";
const std::string ECHO = "DICOM 경로: " + DICOM + "\n";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct CopyCase {
  std::string name;
  std::string logHeld;  // FIXTURE_LOG_HELD: "file" (closed at shutdown) or "descriptor" (never)
  bool replaceStdout;   // descriptor 1 is another file too
  std::string expectedOut;
  std::string expectedNewStdout;  // what the file put over descriptor 1 holds
};

void PrintTo(const CopyCase& testCase, std::ostream* out) { *out << testCase.name; }

class OutputCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(OutputCopy, LinesNeverLandInTheScriptsFiles) {
  const CopyCase& c = GetParam();
  const Sandbox sandbox;
  sandbox.InstallScript("closes_descriptors.py");
  ProcessOptions options = sandbox.Options({DICOM});
  const std::string log = sandbox.Scratch() + "/log.txt";
  const std::string newStdout = sandbox.Scratch() + "/new-stdout.txt";
  options.environment["FIXTURE_LOG"] = log;
  options.environment["FIXTURE_LOG_HELD"] = c.logHeld;
  if (c.replaceStdout) {
    options.environment["FIXTURE_NEW_STDOUT"] = newStdout;
  }
  const ProcessResult result = RunProcess(options);
  // The exit status carries the outcome whether or not a line could be written.
  ExpectRunEnd(result, c.expectedOut, 4, "");
  EXPECT_EQ(ReadFile(log), "my log\n");
  EXPECT_EQ(ReadFile(newStdout), c.expectedNewStdout);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputCopy,
    ::testing::Values(
        CopyCase{"log_file_closed_at_shutdown", "file", false, ECHO + "ErrorCode: 4\n", ""},
        CopyCase{"log_descriptor_kept_open", "descriptor", false, ECHO + "ErrorCode: 4\n", ""},
        CopyCase{"log_file_and_stdout_replaced", "file", true, ECHO, "the script's own output\n"},
        CopyCase{"log_descriptor_and_stdout_replaced", "descriptor", true, ECHO,
                 "the script's own output\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
