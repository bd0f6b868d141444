// The launcher's console lines and the folder input, against a scripted console.
#include <gtest/gtest.h>

#include "launcher/console_report.h"
#include "launcher/dicom_directory.h"
#include "mock_platform_ops.h"

namespace {

using ::testing::NiceMock;

TEST(ConsoleReport, LinesAreFlushedOneByOne) {
  NiceMock<MockPlatformOps> ops;
  FakeConsole console;
  console.AttachTo(ops);
  WriteErrorLine(ops, 201, L"] DICOM 경로 없음");
  ReportOutcome(ops, -7, false);
  EXPECT_EQ(console.written, L"[ERROR 201] DICOM 경로 없음\n|ErrorCode: -7\n|");
  EXPECT_EQ(console.reads, 0U);
}

TEST(ConsoleReport, InteractiveReportPausesForOneCharacter) {
  NiceMock<MockPlatformOps> ops;
  FakeConsole console;
  console.input = L"ab";
  console.AttachTo(ops);
  ReportOutcome(ops, 0, true);
  EXPECT_EQ(console.written, L"ErrorCode: 0\n|아무 키나 누르세요...");
  EXPECT_EQ(console.input, L"b");
}

TEST(ConsoleReport, WaitReturnsAtTheEndOfInput) {
  NiceMock<MockPlatformOps> ops;
  FakeConsole console;
  console.AttachTo(ops);
  WaitForKey(ops);
  EXPECT_EQ(console.reads, 1U);
}

struct AcquireCase {
  std::string name;
  std::vector<const wchar_t*> argv;  // without the terminating null
  std::wstring input;
  std::wstring expected;
  std::wstring written;
  std::wstring inputLeft;
};

void PrintTo(const AcquireCase& testCase, std::ostream* out) { *out << testCase.name; }

class Acquire : public ::testing::TestWithParam<AcquireCase> {};

TEST_P(Acquire, TakesTheArgumentOrOneTypedLine) {
  NiceMock<MockPlatformOps> ops;
  FakeConsole console;
  console.input = GetParam().input;
  console.AttachTo(ops);
  std::vector<const wchar_t*> argv = GetParam().argv;
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  EXPECT_EQ(AcquireDicomDirectory(argc, argv.data(), ops), GetParam().expected);
  EXPECT_EQ(console.written, GetParam().written);
  EXPECT_EQ(console.input, GetParam().inputLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Acquire,
    ::testing::Values(
        AcquireCase{"typed",
                    {L"l"},
                    L"C:\\DICOM\\case01\nrest",
                    L"C:\\DICOM\\case01",
                    L"DICOM directory: \n|",
                    L"rest"},
        AcquireCase{
            "typed_with_no_arguments_at_all", {}, L"x\n", L"x", L"DICOM directory: \n|", L""},
        AcquireCase{"typed_blanks_and_quotes",
                    {L"l"},
                    L" \"a b\" \n",
                    L" \"a b\" ",
                    L"DICOM directory: \n|",
                    L""},
        AcquireCase{"typed_at_end", {L"l"}, L"", L"", L"DICOM directory: \n|", L""},
        AcquireCase{"passed",
                    {L"l", L"/자료"},
                    L"untouched",
                    L"/자료",
                    L"DICOM 경로: /자료\n|",
                    L"untouched"},
        AcquireCase{"passed_empty", {L"l", L""}, L"", L"", L"DICOM 경로: \n|", L""},
        AcquireCase{
            "passed_first_of_several", {L"l", L"a", L"b"}, L"", L"a", L"DICOM 경로: a\n|", L""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
