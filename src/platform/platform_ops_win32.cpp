// The Windows kernel and C runtime calls themselves. Results are ignored where the launcher
// relies only on the call having been made.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform_ops.h"

namespace {

constexpr DWORD MODULE_PATH_FIRST_SIZE = 260;
constexpr DWORD ENVIRONMENT_VALUE_FIRST_SIZE = 0x8000;

class Win32PlatformOps final : public PlatformOps {
 public:
  void SetPriorityClassHigh() override {
    (void)::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  }

  void SetDllDirectoryW(const std::wstring& folder) override {
    (void)::SetDllDirectoryW(folder.c_str());
  }

  void AddDllDirectory(const std::wstring& folder) override {
    // The cookie is dropped: the folder stays registered until the process ends.
    (void)::AddDllDirectory(folder.c_str());
  }

  std::wstring GetEnvironmentVariableW(const std::wstring& name) override {
    // A value longer than the first buffer is read whole rather than left as whatever the
    // untouched buffer held.
    std::vector<wchar_t> buffer(ENVIRONMENT_VALUE_FIRST_SIZE, L'\0');
    for (;;) {
      const DWORD length =
          ::GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) {
        return std::wstring();
      }
      if (length < buffer.size()) {
        return std::wstring(buffer.data(), length);
      }
      buffer.assign(length + 1, L'\0');
    }
  }

  void SetEnvironmentVariableW(const std::wstring& name, const std::wstring& value) override {
    (void)::SetEnvironmentVariableW(name.c_str(), value.c_str());
  }

  PathListStyle PathListStyleOfPlatform() const override { return {L';', true}; }

  void SetStreamsU16Text() override {
    (void)_setmode(_fileno(stdout), _O_U16TEXT);
    (void)_setmode(_fileno(stdin), _O_U16TEXT);
  }

  void SetConsoleCodePagesUtf8() override {
    (void)::SetConsoleOutputCP(CP_UTF8);
    (void)::SetConsoleCP(CP_UTF8);
  }

  std::wstring GetModuleFileNameW() override {
    // A path cut at the first buffer's size would name another folder, so grow until it fits.
    std::vector<wchar_t> buffer(MODULE_PATH_FIRST_SIZE, L'\0');
    for (;;) {
      const DWORD length =
          ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) {
        return std::wstring();
      }
      if (length < buffer.size()) {
        return std::wstring(buffer.data(), length);
      }
      buffer.assign(buffer.size() * 2, L'\0');
    }
  }

  bool FileNameExists(const std::wstring& name) override {
    return ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  void PutEnvironmentAssignment(const char* assignment) override { (void)_putenv(assignment); }

  InterpreterHostNeeds InterpreterHostNeedsOfPlatform() const override { return {false, false}; }

  void WriteOutput(std::wstring_view text) override {
    for (const wchar_t character : text) {
      if (std::fputwc(character, stdout) == WEOF) {
        return;
      }
    }
  }

  void FlushOutput() override { (void)std::fflush(stdout); }

  bool ReadInputChar(wchar_t& character) override {
    (void)std::fflush(stdout);
    const wint_t read = std::fgetwc(stdin);
    if (read == WEOF) {
      return false;
    }
    character = static_cast<wchar_t>(read);
    return true;
  }
};

}  // namespace

std::unique_ptr<PlatformOps> CreateNativePlatformOps() {
  return std::make_unique<Win32PlatformOps>();
}
