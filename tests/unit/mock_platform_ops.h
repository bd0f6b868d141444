// A PlatformOps whose every call can be expected, with a console made of two strings.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "platform/platform_ops.h"

class MockPlatformOps : public PlatformOps {
 public:
  MOCK_METHOD(void, SetPriorityClassHigh, (), (override));
  MOCK_METHOD(void, SetDllDirectoryW, (const std::wstring&), (override));
  MOCK_METHOD(void, AddDllDirectory, (const std::wstring&), (override));
  MOCK_METHOD(std::wstring, GetEnvironmentVariableW, (const std::wstring&), (override));
  MOCK_METHOD(void, SetEnvironmentVariableW, (const std::wstring&, const std::wstring&),
              (override));
  MOCK_METHOD(PathListStyle, PathListStyleOfPlatform, (), (const, override));
  MOCK_METHOD(void, SetStreamsU16Text, (), (override));
  MOCK_METHOD(void, SetConsoleCodePagesUtf8, (), (override));
  MOCK_METHOD(std::wstring, GetModuleFileNameW, (), (override));
  MOCK_METHOD(bool, FileNameExists, (const std::wstring&), (override));
  MOCK_METHOD(void, PutEnvironmentAssignment, (const char*), (override));
  MOCK_METHOD(InterpreterHostNeeds, InterpreterHostNeedsOfPlatform, (), (const, override));
  MOCK_METHOD(void, WriteOutput, (std::wstring_view), (override));
  MOCK_METHOD(void, FlushOutput, (), (override));
  MOCK_METHOD(bool, ReadInputChar, (wchar_t&), (override));
};

// Standard output collects into `written` ("|" marks each flush); standard input hands out
// `input` one character at a time and counts the reads, also those at its end.
struct FakeConsole {
  std::wstring written;
  std::wstring input;
  std::size_t reads = 0;

  void AttachTo(MockPlatformOps& ops) {
    using ::testing::_;
    ON_CALL(ops, WriteOutput(_)).WillByDefault([this](std::wstring_view text) { written += text; });
    ON_CALL(ops, FlushOutput()).WillByDefault([this] { written += L"|"; });
    ON_CALL(ops, ReadInputChar(_)).WillByDefault([this](wchar_t& character) {
      ++reads;
      if (input.empty()) {
        return false;
      }
      character = input.front();
      input.erase(0, 1);
      return true;
    });
  }
};
