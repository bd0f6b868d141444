// Process priority and the console's UTF-16 text streams, through the real Win32 and C runtime.
#include <gtest/gtest.h>

#include <windows.h>
#include <memory>

#include "child_process.h"
#include "platform/host_system.h"

namespace {

TEST(ProcessSetup, RaiseProcessPriorityGivesTheHighPriorityClass) {
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  host->RaiseProcessPriority();
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

TEST(ProcessSetup, LinesReachAPipeAsUtf16WithCrLf) {
  const ChildResult result = RunChild(OwnExecutablePath(), {L"--child-console-lines"}, "k");
  EXPECT_EQ(result.exitCode, 0U);
  EXPECT_EQ(result.out,
            Utf16Bytes(L"[ERROR 201] DICOM 경로 없음\r\nErrorCode: -7\r\n아무 키나 누르세요..."));
}

struct PromptCase {
  std::string name;
  std::wstring typed;
  std::wstring value;
};

void PrintTo(const PromptCase& testCase, std::ostream* out) { *out << testCase.name; }

class Prompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(Prompt, ReadsOneUtf16LineUnchanged) {
  const ChildResult result =
      RunChild(OwnExecutablePath(), {L"--child-prompt"}, Utf16Bytes(GetParam().typed));
  EXPECT_EQ(result.exitCode, 0U);
  EXPECT_EQ(FromUtf16Bytes(result.out), L"DICOM directory: \r\n[" + GetParam().value + L"]\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Prompt,
    ::testing::Values(PromptCase{"korean_crlf", L"C:\\자료\\환자 01\r\nrest", L"C:\\자료\\환자 01"},
                      PromptCase{"lf_only", L"C:\\DICOM\\case01\n", L"C:\\DICOM\\case01"},
                      PromptCase{"blanks_and_quotes", L" \"C:\\a b\" \r\n", L" \"C:\\a b\" "},
                      PromptCase{"no_line_end", L"C:\\DICOM", L"C:\\DICOM"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
