// The launcher's console lines and the folder input, against a scripted console.
#include <gtest/gtest.h>

#include "launcher/dicom_directory.h"
#include "launcher/end_of_run.h"
#include "readable_text.h"
#include "test_doubles.h"

namespace {

TEST(ConsoleReport, LinesAreFlushedOneByOne) {
  FakeConsole console;
  WriteEndLine(console, RunEnd::kDicomPathMissing);
  WriteEndLine(console, RunEnd::kScriptMissing, L"/opt/d/Landmark_detect.pyc");
  WriteEndLine(console, RunEnd::kScriptResult);
  ReportOutcome(console, {RunEnd::kScriptResult, -7}, false);
  WriteEndLine(console, RunEnd::kLauncherFailed);
  ReportOutcome(console, {RunEnd::kScriptResult, -2147483647 - 1}, false);
  const std::wstring expected =
      L"[ERROR 201] DICOM 경로 없음\n|[ERROR 103] 스크립트 없음: /opt/d/Landmark_detect.pyc\n|"
      L"ErrorCode: -7\n|Unknown error occurred\n|ErrorCode: -2147483648\n|";
  EXPECT_EQ(console.written, expected) << ComparedAsText(console.written, expected);
}

TEST(ConsoleReport, InteractiveReportPausesForOneCharacter) {
  FakeConsole console;
  console.input = L"ab";
  ReportOutcome(console, {RunEnd::kScriptResult, 0}, true);
  const std::wstring expected = L"ErrorCode: 0\n|아무 키나 누르세요...";
  EXPECT_EQ(console.written, expected) << ComparedAsText(console.written, expected);
  EXPECT_EQ(console.input, L"b");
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
  FakeConsole console;
  console.input = GetParam().input;
  std::vector<const wchar_t*> argv = GetParam().argv;
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  EXPECT_EQ(AcquireDicomDirectory(ReadInvocation(argc, argv.data()), console), GetParam().expected);
  EXPECT_EQ(console.written, GetParam().written)
      << ComparedAsText(console.written, GetParam().written);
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
