// Input a person or a file system can produce, broken streams, scarce memory and unruly
// scripts: the launcher still ends the way its outcome says.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

// Every byte value 1..255, without the line feed that would end a typed line.
std::string AllBytesBut(char left_out) {
  std::string bytes;
  for (int value = 1; value < 256; ++value) {
    if (static_cast<char>(value) != left_out) {
      bytes.push_back(static_cast<char>(value));
    }
  }
  return bytes;
}

std::string Sha256Line(const std::string& bytes) {
  // The digest is computed by the same interpreter, from a file, for comparison.
  char pattern[] = "/tmp/launcher-digest-XXXXXX";
  const int descriptor = mkstemp(pattern);
  EXPECT_GE(descriptor, 0);
  close(descriptor);
  std::ofstream(pattern, std::ios::binary) << bytes;
  const std::string out = std::string(pattern) + ".out";
  const std::string command = std::string("'") + PYTHON_EXECUTABLE +
                              "' -c 'import hashlib,sys; d=open(sys.argv[1],\"rb\").read(); "
                              "print(len(d), hashlib.sha256(d).hexdigest())' " +
                              pattern + " > " + out;
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string line = ReadFile(out);
  std::filesystem::remove(pattern);
  std::filesystem::remove(out);
  return line;
}

struct NameCase {
  std::string name;
  std::string folder;
};

void PrintTo(const NameCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<NameCase> FolderNames() {
  return {
      {"every_byte_but_line_feed", AllBytesBut('\n')},
      {"blanks_and_quotes_at_both_ends", " \"' /data/case 01 '\" "},
      {"korean_and_other_scripts", "/자료/Ελληνικά/العربية/日本語/😀"},
      {"invalid_utf8", "/data/\x80\xbf\xc0\xc1\xf5\xff\xed\xa0\x80\xe2\x82"},
  };
}

class FolderNameBytes : public ::testing::TestWithParam<NameCase> {};

TEST_P(FolderNameBytes, PassedFolderReachesMainAndTheEchoAsTheSameBytes) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  const std::string folder = GetParam().folder;
  const ProcessResult result = RunProcess(sandbox.Options({folder}));
  EXPECT_EQ(result.out, "DICOM 경로: " + folder + "\nErrorCode: 0\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sandbox.ReadReport()["dicom"], folder);
}

TEST_P(FolderNameBytes, TypedFolderReachesMainAsTheSameBytes) {
  // A carriage return right before the line feed is the line end's; elsewhere it stays.
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  const std::string folder = GetParam().folder;
  const ProcessResult result = RunProcess(sandbox.Options({}), folder + "\n");
  EXPECT_EQ(result.out, "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sandbox.ReadReport()["dicom"], folder);
}

INSTANTIATE_TEST_SUITE_P(Table, FolderNameBytes, ::testing::ValuesIn(FolderNames()),
                         [](const auto& info) { return info.param.name; });

TEST(HugeInput, LongestSingleArgumentReachesMainWhole) {
  const Sandbox sandbox;
  sandbox.InstallScript("digest.py");
  // Linux takes one argument of at most 128 KiB, its terminating null included.
  std::string folder = "/data/";
  for (std::size_t i = 0; folder.size() < 128 * 1024 - 1; ++i) {
    folder.push_back(i % 7 == 0 ? '/' : static_cast<char>('a' + i % 26));
  }
  const ProcessResult result = RunProcess(sandbox.Options({folder}));
  EXPECT_EQ(result.exitStatus, 0) << result.err.substr(0, 2000);
  EXPECT_EQ(result.out, "DICOM 경로: " + folder + "\nErrorCode: 0\n");
  EXPECT_EQ(ReadFile(sandbox.ReportPath()), Sha256Line(folder));
}

TEST(HugeInput, TypedLineOf64MiBReachesMainWhole) {
  const Sandbox sandbox;
  sandbox.InstallScript("digest.py");
  std::string folder(64 * 1024 * 1024, 'a');
  for (std::size_t i = 0; i < folder.size(); i += 4096) {
    folder[i] = '/';
  }
  const ProcessResult result = RunProcess(sandbox.Options({}), folder + "\nk");
  EXPECT_EQ(result.out, "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...");
  EXPECT_EQ(result.exitStatus, 0) << result.err.substr(0, 2000);
  EXPECT_EQ(ReadFile(sandbox.ReportPath()), Sha256Line(folder));
}

TEST(StandardInput, ClosedAtStartEndsWith201) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  ProcessOptions options = sandbox.Options({});
  options.stdinClosed = true;
  const ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.out, "DICOM directory: \n[ERROR 201] DICOM 경로 없음\n");
  EXPECT_EQ(result.exitStatus, 201);
  EXPECT_EQ(result.err, "");
}

struct OutputCase {
  std::string name;
  ProcessOptions::Output output;
};

void PrintTo(const OutputCase& testCase, std::ostream* out) { *out << testCase.name; }

class BrokenOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BrokenOutput, RunGoesOnAndExitsWithTheOutcome) {
  const Sandbox sandbox;
  sandbox.InstallScript("behaviours.py");
  ProcessOptions options = sandbox.Options({"/data"});
  options.output = GetParam().output;
  options.environment["FIXTURE_BEHAVIOUR"] = "print_quietly";
  const ProcessResult result = RunProcess(options);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitStatus, 5) << result.err;
}

TEST_P(BrokenOutput, ScriptMissingStillEndsWith103) {
  const Sandbox sandbox;
  ProcessOptions options = sandbox.Options({"/data"});
  options.output = GetParam().output;
  const ProcessResult result = RunProcess(options);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitStatus, 103);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenOutput,
    ::testing::Values(OutputCase{"closed", ProcessOptions::Output::kClosed},
                      OutputCase{"reader_gone", ProcessOptions::Output::kBrokenPipe},
                      OutputCase{"device_full", ProcessOptions::Output::kFull}),
    [](const auto& info) { return info.param.name; });

TEST(BrokenOutput, ClosedOutputIsNotHandedToTheScriptsFiles) {
  // With standard output closed, the script's first file would otherwise get its number, and
  // the launcher's lines would land in that file.
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  ProcessOptions options = sandbox.Options({"/data"});
  options.output = ProcessOptions::Output::kClosed;
  const ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string report = ReadFile(sandbox.ReportPath());
  EXPECT_EQ(report.find("ErrorCode"), std::string::npos) << report;
  EXPECT_EQ(report.rfind("argc=", 0), 0U) << report;
}

TEST(OutOfMemory, InsideTheRegionGives999WithoutStartingTheInterpreter) {
  if (LAUNCHER_SANITIZED) {
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
  }
  // Address-space limit and typed line, in MiB: as wide characters each line needs more than
  // its limit; the smaller limits run out while the bytes are still being read.
  for (const auto& [limit, line] : {std::pair{256U, 96U}, {128U, 40U}, {64U, 40U}}) {
    SCOPED_TRACE(std::to_string(line) + " MiB typed under " + std::to_string(limit) + " MiB");
    const Sandbox sandbox;
    sandbox.InstallScript("report.py");
    ProcessOptions options = sandbox.Options({});
    options.addressSpaceLimit = std::size_t{limit} * 1024 * 1024;
    const ProcessResult result =
        RunProcess(options, std::string(std::size_t{line} * 1024 * 1024, 'a') + "\n");
    // The line after the prompt is the region's last word, and standard error says why.
    EXPECT_EQ(result.out,
              "DICOM directory: Unknown error occurred\nErrorCode: 999\n아무 키나 누르세요...");
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 999 & 0xFF);
    EXPECT_EQ(result.err, "Out of memory\n");
    EXPECT_FALSE(std::filesystem::exists(sandbox.ReportPath()));
  }
}

}  // namespace
