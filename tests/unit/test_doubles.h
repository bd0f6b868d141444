// Test doubles: a HostSystem whose every call can be expected, and a console made of two
// strings.
#pragma once

#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/host_system.h"

class MockHostSystem : public HostSystem {
 public:
  MOCK_METHOD(void, RaisePriority, (), (override));
  MOCK_METHOD(void, SetLibraryDirectory, (const std::wstring&), (override));
  MOCK_METHOD(void, RegisterLibraryFolder, (const std::wstring&), (override));
  MOCK_METHOD(std::optional<std::wstring>, ReadEnvironment, (const std::wstring&), (override));
  MOCK_METHOD(void, WriteEnvironment, (const std::wstring&, const std::wstring&), (override));
  MOCK_METHOD(void, RemoveEnvironment, (const std::wstring&), (override));
  MOCK_METHOD(std::wstring, DefaultCommandSearch, (), (override));
  MOCK_METHOD(void, PutRuntimeEnvironment, (const char*), (override));
  MOCK_METHOD(PathListStyle, PathListStyleOfPlatform, (), (const, override));
  MOCK_METHOD(void, PrepareStandardStreams, (), (override));
  MOCK_METHOD(void, SetConsoleCodePagesUtf8, (), (override));
  MOCK_METHOD(std::wstring, OwnExecutablePath, (), (override));
  MOCK_METHOD(bool, PathExists, (const std::wstring&), (override));
  MOCK_METHOD(LibraryLoad, LoadLibraryFrom, (const std::wstring&, const std::wstring&), (override));
  MOCK_METHOD(InterpreterHostNeeds, InterpreterHostNeedsOfPlatform, (), (const, override));
};

// Standard output collects into `written` ("|" marks each flush), standard error into
// `diagnostics`; standard input hands out `input` one character at a time.
class FakeConsole final : public Console {
 public:
  std::wstring written;
  std::wstring diagnostics;
  std::wstring input;

  void WriteOutput(std::wstring_view text) override { written += text; }
  void FlushOutput() override { written += L"|"; }
  bool ReadInputChar(wchar_t& character) override {
    if (input.empty()) {
      return false;
    }
    character = input.front();
    input.erase(0, 1);
    return true;
  }
  void WriteDiagnostic(std::wstring_view text) override { diagnostics += text; }
};
