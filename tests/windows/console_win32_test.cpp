// Process priority and the console's UTF-16 text streams, through the real Win32 and C runtime.
#include <gtest/gtest.h>

#include <windows.h>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform/console.h"
#include "platform/host_system.h"

namespace {

// Puts `replacement` in as this process's standard output until the end of the scope.
class StandardOutputSwap {
 public:
  explicit StandardOutputSwap(HANDLE replacement) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, replacement);
  }
  ~StandardOutputSwap() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  StandardOutputSwap(const StandardOutputSwap&) = delete;
  StandardOutputSwap& operator=(const StandardOutputSwap&) = delete;
  void Replace(HANDLE replacement) { SetStdHandle(STD_OUTPUT_HANDLE, replacement); }

 private:
  HANDLE saved_;
};

std::string ReadToEnd(HANDLE handle) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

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

// What a script that shares the C runtime may do between the launcher's lines: close the
// standard output and open a file, which can take the closed handle's value. The launcher's
// next line still reaches the pipe it was started with, and nothing reaches the file.
TEST(ProcessSetup, LinesReachOnlyTheStandardOutputTheyStartedOn) {
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
  const std::filesystem::path filePath = FreshFolder(L"console-own-output") / L"script.txt";
  {
    StandardOutputSwap swap(pipeWrite);
    const std::unique_ptr<Console> console = CreateNativeConsole();
    console->WriteOutput(L"DICOM 경로: C:\\자료\n");
    console->FlushOutput();
    CloseHandle(pipeWrite);
    const HANDLE file = CreateFileW(filePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    swap.Replace(file);
    console->WriteOutput(L"ErrorCode: 0\n");
    console->FlushOutput();
    CloseHandle(file);
  }
  // The console is gone with its copy of the handle: the pipe has ended.
  EXPECT_EQ(ReadToEnd(pipeRead), Utf16Bytes(L"DICOM 경로: C:\\자료\r\nErrorCode: 0\r\n"));
  CloseHandle(pipeRead);
  EXPECT_EQ(std::filesystem::file_size(filePath), 0U);
}

// A caller may hand the launcher a pipe in non-blocking mode, which takes only what fits and
// reports success. Full when the line is written, it makes the launcher wait until the reader
// takes more, and all of the line still arrives.
TEST(ProcessSetup, LinesReachANonBlockingPipeThatIsFull) {
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 4096));
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  ASSERT_TRUE(SetNamedPipeHandleState(pipeWrite, &mode, nullptr, nullptr));
  const std::string fill(512, 'f');
  std::string filled;
  for (DWORD written = 1; written > 0; filled.append(fill, 0, written)) {
    ASSERT_TRUE(
        WriteFile(pipeWrite, fill.data(), static_cast<DWORD>(fill.size()), &written, nullptr));
  }
  // Several times what the pipe holds, so that the launcher finds it full again and again.
  const std::wstring line = L"ErrorCode: " + std::wstring(20000, L'7');
  std::string received;
  std::thread reader;
  {
    StandardOutputSwap swap(pipeWrite);
    const std::unique_ptr<Console> console = CreateNativeConsole();
    console->WriteOutput(line + L"\n");
    reader = std::thread([&received, pipeRead] { received = ReadToEnd(pipeRead); });
    console->FlushOutput();
    CloseHandle(pipeWrite);
  }
  // The console is gone with its copy of the handle: the pipe ends for the reader.
  reader.join();
  CloseHandle(pipeRead);
  EXPECT_EQ(received.size(), filled.size() + (line.size() + 2) * 2);
  EXPECT_EQ(received, filled + Utf16Bytes(line + L"\r\n"));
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
