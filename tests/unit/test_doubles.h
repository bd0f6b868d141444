// Test doubles: a HostSystem whose every call can be expected, one that keeps what was done to
// it as state, and a console made of strings.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/host_system.h"

class MockHostSystem : public HostSystem {
 public:
  MOCK_METHOD(SystemFamily, Family, (), (const, override));
  MOCK_METHOD(void, RaiseProcessPriority, (), (override));
  MOCK_METHOD(bool, IsTheStartedProcess, (), (const, override));
  MOCK_METHOD(void, EndScriptTimers, (), (override));
  MOCK_METHOD(void, RegisterLibraryFolders, (const std::vector<std::wstring>&), (override));
  MOCK_METHOD(std::optional<std::wstring>, ReadEnvironment, (const std::wstring&), (override));
  MOCK_METHOD(void, SetEnvironment, (const std::wstring&, const std::optional<std::wstring>&),
              (override));
  MOCK_METHOD(std::wstring, DefaultCommandSearch, (), (override));
  MOCK_METHOD(std::wstring, OwnExecutablePath, (), (override));
  MOCK_METHOD(bool, PathExists, (const std::wstring&), (override));
  MOCK_METHOD(LibraryLoad, LoadLibraryFrom, (const std::wstring&, const std::wstring&), (override));
};

// A POSIX-like system that records its state: the priority, the registered folders and the
// environment. `loadLibrary` decides what a library load gives, and sees the state at that time.
class FakeHost final : public HostSystem {
 public:
  bool priorityRaised = false;
  std::vector<std::wstring> registeredFolders;
  std::map<std::wstring, std::wstring> environment;
  std::wstring ownPath = L"/opt/d/launcher";
  std::set<std::wstring> existingPaths;
  // Throws from the own-path query, as memory running out would.
  bool ownPathThrows = false;
  std::function<LibraryLoad(const FakeHost&, const std::wstring&, const std::wstring&)> loadLibrary;
  std::vector<std::wstring> loadsTried;

  SystemFamily family = SystemFamily::kPosix;

  SystemFamily Family() const override { return family; }
  void RaiseProcessPriority() override { priorityRaised = true; }
  bool IsTheStartedProcess() const override { return true; }
  // Its interpreter libraries never run a script that could arm one.
  void EndScriptTimers() override {}
  void RegisterLibraryFolders(const std::vector<std::wstring>& folders) override {
    registeredFolders.insert(registeredFolders.end(), folders.begin(), folders.end());
  }
  std::optional<std::wstring> ReadEnvironment(const std::wstring& name) override {
    const auto found = environment.find(name);
    return found == environment.end() ? std::nullopt : std::optional(found->second);
  }
  void SetEnvironment(const std::wstring& name, const std::optional<std::wstring>& value) override {
    if (value.has_value()) {
      environment[name] = *value;
    } else {
      environment.erase(name);
    }
  }
  std::wstring DefaultCommandSearch() override { return L"/bin:/usr/bin"; }
  std::wstring OwnExecutablePath() override {
    if (ownPathThrows) {
      throw std::bad_alloc();
    }
    return ownPath;
  }
  bool PathExists(const std::wstring& path) override { return existingPaths.count(path) != 0; }
  LibraryLoad LoadLibraryFrom(const std::wstring& folder, const std::wstring& fileName) override {
    loadsTried.push_back(folder + L"/" + fileName);
    if (loadLibrary) {
      return loadLibrary(*this, folder, fileName);
    }
    LibraryLoad load;
    load.failure = folder + L"/" + fileName + L": no such file\n";
    return load;
  }
};

// Standard output collects into `written` ("|" marks each flush), standard error into
// `diagnostics`; standard input hands out `input` a line at a time, and a key press takes one
// character of it. `onFirstWrite` runs before the first text is written.
class FakeConsole final : public Console {
 public:
  std::wstring written;
  std::wstring diagnostics;
  std::wstring input;
  bool configured = false;
  bool outputAsUtf8 = false;
  std::function<void()> onFirstWrite;

  void ConfigureConsole() override { configured = true; }
  void WriteOutput(std::wstring_view text) override {
    if (onFirstWrite) {
      std::exchange(onFirstWrite, nullptr)();
    }
    written += text;
  }
  void FlushOutput() override { written += L"|"; }
  bool ReadInputLine(std::wstring& line) override {
    if (input.empty()) {
      line.clear();
      return false;
    }
    const std::size_t end = input.find(L'\n');
    line = input.substr(0, end);
    input.erase(0, end == std::wstring::npos ? input.size() : end + 1);
    return true;
  }
  void WaitForKey() override {
    if (!input.empty()) {
      input.erase(0, 1);
    }
  }
  void WriteOutputAsUtf8() override { outputAsUtf8 = true; }
  void WriteDiagnostic(std::wstring_view text) override { diagnostics += text; }
};
