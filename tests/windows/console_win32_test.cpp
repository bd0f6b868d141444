// Process priority and the console's UTF-16 text streams, through the real Win32 and C runtime:
// a line or a key taken from a pipe or file, and exactly that much.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <windows.h>
#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "platform/console.h"
#include "platform/host_system.h"
#include "readable_text.h"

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

// Every byte until the stream ends; a message-mode pipe's message longer than the buffer comes
// in parts, each read but the last failing with ERROR_MORE_DATA.
std::string ReadToEnd(HANDLE handle) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while ((ReadFile(handle, buffer, sizeof buffer, &got, nullptr) ||
          GetLastError() == ERROR_MORE_DATA) &&
         got > 0) {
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
  const std::wstring expected =
      L"[ERROR 201] DICOM 경로 없음\r\nErrorCode: -7\r\n아무 키나 누르세요...";
  EXPECT_EQ(result.out, Utf16Bytes(expected))
      << ComparedAsText(FromUtf16Bytes(result.out), expected);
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
  const std::string received = ReadToEnd(pipeRead);
  const std::wstring expected = L"DICOM 경로: C:\\자료\r\nErrorCode: 0\r\n";
  EXPECT_EQ(received, Utf16Bytes(expected)) << ComparedAsText(FromUtf16Bytes(received), expected);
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
  const std::wstring expected = L"DICOM directory: \r\n[" + GetParam().value + L"]\r\n";
  EXPECT_EQ(FromUtf16Bytes(result.out), expected)
      << ComparedAsText(FromUtf16Bytes(result.out), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Prompt,
    ::testing::Values(PromptCase{"korean_crlf", L"C:\\자료\\환자 01\r\nrest", L"C:\\자료\\환자 01"},
                      PromptCase{"lf_only", L"C:\\DICOM\\case01\n", L"C:\\DICOM\\case01"},
                      PromptCase{"blanks_and_quotes", L" \"C:\\a b\" \r\n", L" \"C:\\a b\" "},
                      PromptCase{"no_line_end", L"C:\\DICOM", L"C:\\DICOM"}),
    [](const auto& info) { return info.param.name; });

// Puts `replacement` in as this process's standard input until the end of the scope.
class StandardInputSwap {
 public:
  explicit StandardInputSwap(HANDLE replacement) : saved_(GetStdHandle(STD_INPUT_HANDLE)) {
    SetStdHandle(STD_INPUT_HANDLE, replacement);
  }
  ~StandardInputSwap() { SetStdHandle(STD_INPUT_HANDLE, saved_); }
  StandardInputSwap(const StandardInputSwap&) = delete;
  StandardInputSwap& operator=(const StandardInputSwap&) = delete;

 private:
  HANDLE saved_;
};

// Standard input as the launcher may be given it: a pipe that a writer fills in pieces of odd
// sizes, so that a unit may arrive split, the same as a message-mode named pipe whose every piece
// is a message, or a disk file.
enum class Source { kPipe, kMessagePipe, kFile };

std::string SourceName(Source source) {
  switch (source) {
    case Source::kPipe:
      return "_pipe";
    case Source::kMessagePipe:
      return "_message_pipe";
    default:
      return "_file";
  }
}

void PrintTo(Source source, std::ostream* out) { *out << SourceName(source).substr(1); }

// A message-mode named pipe read in message mode: its read end and its write end.
void CreateMessagePipe(HANDLE* read, HANDLE* write) {
  static int count = 0;
  const std::wstring name = L"\\\\.\\pipe\\landmark-launcher-test-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++count);
  *read = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 1 << 16, 0,
                           nullptr);
  EXPECT_NE(*read, INVALID_HANDLE_VALUE);
  *write = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(*write, INVALID_HANDLE_VALUE);
}

// Runs `read` on a console whose standard input holds `bytes`, then hands back every byte that
// the reads left for whoever reads standard input next. A pipe is filled while the launcher
// reads, unless `writtenFirst`: then all of it is there before.
template <typename Read>
std::string LeftAfter(Source source, const std::string& bytes, const Read& read,
                      bool writtenFirst = false) {
  if (source == Source::kFile) {
    const std::filesystem::path path = FreshFolder(L"console-input-file") / L"input.txt";
    { std::ofstream(path, std::ios::binary) << bytes; }
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    {
      const StandardInputSwap swap(file);
      const std::unique_ptr<Console> console = CreateNativeConsole();
      read(*console);
    }
    std::string left = ReadToEnd(file);
    CloseHandle(file);
    return left;
  }
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  if (source == Source::kMessagePipe) {
    CreateMessagePipe(&pipeRead, &pipeWrite);
  } else {
    EXPECT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
  }
  std::thread writer([&bytes, pipeWrite] {
    std::size_t piece = 1;
    for (std::size_t sent = 0; sent < bytes.size(); sent += piece, piece = piece * 3 % 8191) {
      piece = std::min(piece, bytes.size() - sent);
      DWORD written = 0;
      if (!WriteFile(pipeWrite, bytes.data() + sent, static_cast<DWORD>(piece), &written,
                     nullptr)) {
        break;
      }
    }
    CloseHandle(pipeWrite);
  });
  if (writtenFirst) {
    writer.join();
  }
  {
    const StandardInputSwap swap(pipeRead);
    const std::unique_ptr<Console> console = CreateNativeConsole();
    read(*console);
  }
  std::string left = ReadToEnd(pipeRead);
  if (writer.joinable()) {
    writer.join();
  }
  CloseHandle(pipeRead);
  return left;
}

struct LineCase {
  std::string name;
  std::string input;  // raw bytes
  // What each ReadInputLine in turn gives; "<end>" where it returns false.
  std::vector<std::wstring> lines;
  std::string left;  // the bytes still there for the script
};

void PrintTo(const LineCase& testCase, std::ostream* out) { *out << testCase.name; }

const std::wstring ENDED = L"<end>";

std::vector<LineCase> LineCases() {
  const std::wstring longLine = L"C:\\" + std::wstring(300000, L'긴');
  // Its CR is the last unit of a whole chunk, its LF the first of the next.
  const std::wstring chunkLine = std::wstring(32767, L'b');
  return {
      {"crlf_folds",
       Utf16Bytes(L"C:\\자료\\환자 01\r\nrest\r\n"),
       {L"C:\\자료\\환자 01"},
       Utf16Bytes(L"rest\r\n")},
      {"lf_alone", Utf16Bytes(L"a\nb"), {L"a"}, Utf16Bytes(L"b")},
      {"lone_cr_stays", Utf16Bytes(L"a\rb\r\n"), {L"a\rb"}, ""},
      {"cr_before_crlf_stays", Utf16Bytes(L"a\r\r\nz"), {L"a\r"}, Utf16Bytes(L"z")},
      {"line_after_line",
       Utf16Bytes(L"one\r\ntwo\r\nthree"),
       {L"one", L"two"},
       Utf16Bytes(L"three")},
      {"last_line_unended", Utf16Bytes(L"one\r\nC:\\DICOM"), {L"one", L"C:\\DICOM", ENDED}, ""},
      {"empty_input", "", {ENDED}, ""},
      {"empty_line", Utf16Bytes(L"\r\nx"), {L""}, Utf16Bytes(L"x")},
      {"mark_at_start_dropped",
       Utf16Bytes(L"\xfeff"
                  L"C:\\자료\r\nx"),
       {L"C:\\자료"},
       Utf16Bytes(L"x")},
      {"mark_alone_is_no_line", Utf16Bytes(L"\xfeff"), {ENDED}, ""},
      {"mark_later_kept",
       Utf16Bytes(L"a\r\n\xfeff"
                  L"b\n"),
       {L"a",
        L"\xfeff"
        L"b"},
       ""},
      {"odd_byte_after_the_line", Utf16Bytes(L"a\r\n") + "x", {L"a"}, "x"},
      {"line_feed_byte_in_a_unit", Utf16Bytes(L"\x0a0a\x0d0a\n"), {L"\x0a0a\x0d0a"}, ""},
      {"long_line", Utf16Bytes(longLine + L"\r\ntail"), {longLine}, Utf16Bytes(L"tail")},
      {"crlf_across_chunks", Utf16Bytes(chunkLine + L"\r\nz"), {chunkLine}, Utf16Bytes(L"z")},
  };
}

class LineFromInput : public ::testing::TestWithParam<std::tuple<LineCase, Source>> {};

TEST_P(LineFromInput, TakesExactlyTheLine) {
  const auto& [c, source] = GetParam();
  std::vector<std::wstring> lines;
  const std::string left = LeftAfter(source, c.input, [&c, &lines](Console& console) {
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      std::wstring line = L"stale";
      lines.push_back(console.ReadInputLine(line) ? line : ENDED);
    }
  });
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(Table, LineFromInput,
                         ::testing::Combine(::testing::ValuesIn(LineCases()),
                                            ::testing::Values(Source::kPipe, Source::kMessagePipe,
                                                              Source::kFile)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  SourceName(std::get<1>(info.param));
                         });

// A message longer than what the launcher takes of it: the read that takes the folder's line
// fails with ERROR_MORE_DATA, which is no end of input, and the rest of the message stays.
TEST(LineFromInput, MessageHoldingMoreThanTheLine) {
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  CreateMessagePipe(&pipeRead, &pipeWrite);
  const std::string message = Utf16Bytes(L"C:\\d\r\nrest");
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(pipeWrite, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
  CloseHandle(pipeWrite);
  {
    const StandardInputSwap swap(pipeRead);
    const std::unique_ptr<Console> console = CreateNativeConsole();
    std::wstring line;
    EXPECT_TRUE(console->ReadInputLine(line));
    EXPECT_EQ(line, L"C:\\d");
  }
  EXPECT_EQ(ReadToEnd(pipeRead), Utf16Bytes(L"rest"));
  CloseHandle(pipeRead);
}

struct KeyCase {
  std::string name;
  std::wstring input;
  std::wstring left;
};

void PrintTo(const KeyCase& testCase, std::ostream* out) { *out << testCase.name; }

class KeyFromInput : public ::testing::TestWithParam<std::tuple<KeyCase, Source>> {};

// Away from a console a key is one unit; Enter's CR LF, as text mode has it, is one key where
// its LF is there already.
TEST_P(KeyFromInput, TakesOneKey) {
  const auto& [c, source] = GetParam();
  EXPECT_EQ(LeftAfter(
                source, Utf16Bytes(c.input), [](Console& console) { console.WaitForKey(); }, true),
            Utf16Bytes(c.left));
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyFromInput,
    ::testing::Combine(::testing::Values(KeyCase{"letter", L"krest", L"rest"},
                                         KeyCase{"enter", L"\r\nrest", L"rest"},
                                         KeyCase{"lone_cr", L"\rrest", L"rest"},
                                         KeyCase{"line_feed", L"\nrest", L"rest"},
                                         KeyCase{"mark_then_key",
                                                 L"\xfeff"
                                                 L"krest",
                                                 L"rest"},
                                         KeyCase{"nothing", L"", L""}),
                       ::testing::Values(Source::kPipe, Source::kMessagePipe, Source::kFile)),
    [](const auto& info) {
      return std::get<0>(info.param).name + SourceName(std::get<1>(info.param));
    });

class InputAfterSetUp : public ::testing::TestWithParam<Source> {};

// A script that shares the C runtime and puts another file on descriptor 0 changes the process's
// standard input handle; the prompt and the pause still read the input the launcher was started
// with, and the other file keeps all of its bytes.
TEST_P(InputAfterSetUp, ReadsTheInputItStartedWith) {
  HANDLE otherRead = nullptr;
  HANDLE otherWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&otherRead, &otherWrite, nullptr, 0));
  const std::string other = Utf16Bytes(L"other\r\n");
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(otherWrite, other.data(), static_cast<DWORD>(other.size()), &written, nullptr));
  CloseHandle(otherWrite);
  std::wstring line;
  bool read = false;
  const std::string left =
      LeftAfter(GetParam(), Utf16Bytes(L"C:\\a\r\nkrest"), [&](Console& console) {
        console.ConfigureConsole();
        SetStdHandle(STD_INPUT_HANDLE, otherRead);
        read = console.ReadInputLine(line);
        console.WaitForKey();
      });
  EXPECT_TRUE(read);
  EXPECT_EQ(line, L"C:\\a");
  EXPECT_EQ(left, Utf16Bytes(L"rest"));
  EXPECT_EQ(ReadToEnd(otherRead), other);
  CloseHandle(otherRead);
}

INSTANTIATE_TEST_SUITE_P(Table, InputAfterSetUp,
                         ::testing::Values(Source::kPipe, Source::kMessagePipe, Source::kFile),
                         [](const auto& info) { return SourceName(info.param).substr(1); });

// The null device is neither pipe nor file: it is read a unit at a time and ends at once.
TEST(InputFromNullDevice, EndsAtOnce) {
  const HANDLE device = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  const StandardInputSwap swap(device);
  const std::unique_ptr<Console> console = CreateNativeConsole();
  std::wstring line = L"stale";
  EXPECT_FALSE(console->ReadInputLine(line));
  EXPECT_EQ(line, L"");
  console->WaitForKey();
  CloseHandle(device);
}

// A narrow printf on a stream in a Unicode mode ends a process on Microsoft's runtime (Wine's
// only lets it pass): the launcher leaves the C runtime's standard streams in the mode they
// started in, in a fresh process that shares the runtime of this tree's launcher.
TEST(ProcessSetup, ConfigureConsoleLeavesTheRuntimesStreamsInTheirMode) {
  const ChildResult result = RunChild(OwnExecutablePath(), {L"--child-stream-modes"}, "");
  EXPECT_EQ(result.exitCode, 0U);
  const std::size_t narrow = result.out.find("narrow=printf\r\n");
  ASSERT_NE(narrow, std::string::npos);
  EXPECT_EQ(result.out.substr(narrow), "narrow=printf\r\n");
  const std::map<std::wstring, std::wstring> fields = ChildFields(result.out.substr(0, narrow));
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%x", static_cast<unsigned>(_O_TEXT));
  EXPECT_EQ(fields.at(L"stdin_before"), text);
  EXPECT_EQ(fields.at(L"stdout_before"), text);
  EXPECT_EQ(fields.at(L"stdin_after"), text);
  EXPECT_EQ(fields.at(L"stdout_after"), text);
}

}  // namespace
