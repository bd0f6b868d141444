// The Windows kernel and C runtime calls themselves. Results are ignored where the launcher
// relies only on the call having been made.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host_system.h"

namespace {

constexpr DWORD MODULE_PATH_FIRST_SIZE = 260;
constexpr DWORD ENVIRONMENT_VALUE_FIRST_SIZE = 0x8000;

// The system's own words for an error code, without the line end it ends with.
std::wstring SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length == 0 ? std::wstring() : std::wstring(text, length);
  ::LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) {
    reason.pop_back();
  }
  return L"error " + std::to_wstring(error) + (reason.empty() ? L"" : L": " + reason);
}

// The handle is never freed: see LoadedLibrary.
class Win32Library final : public LoadedLibrary {
 public:
  explicit Win32Library(HMODULE handle) : handle_(handle) {}
  void* FindSymbol(const char* name) const override {
    return reinterpret_cast<void*>(::GetProcAddress(handle_, name));
  }

 private:
  HMODULE handle_;
};

class Win32HostSystem final : public HostSystem {
 public:
  void RaisePriority() override {
    (void)::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  }

  void SetLibraryDirectory(const std::wstring& folder) override {
    (void)::SetDllDirectoryW(folder.c_str());
  }

  void RegisterLibraryFolder(const std::wstring& folder) override {
    // The cookie is dropped: the folder stays registered until the process ends.
    (void)::AddDllDirectory(folder.c_str());
  }

  std::optional<std::wstring> ReadEnvironment(const std::wstring& name) override {
    // A value longer than the first buffer is read whole rather than left as whatever the
    // untouched buffer held.
    std::vector<wchar_t> buffer(ENVIRONMENT_VALUE_FIRST_SIZE, L'\0');
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD length =
          ::GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
          return std::nullopt;
        }
        return std::wstring();
      }
      if (length < buffer.size()) {
        return std::wstring(buffer.data(), length);
      }
      buffer.assign(length + 1, L'\0');
    }
  }

  void WriteEnvironment(const std::wstring& name, const std::wstring& value) override {
    (void)::SetEnvironmentVariableW(name.c_str(), value.c_str());
  }

  void RemoveEnvironment(const std::wstring& name) override {
    (void)::SetEnvironmentVariableW(name.c_str(), nullptr);
    // An empty value removes the variable from the C runtime's copy.
    (void)_wputenv((name + L"=").c_str());
  }

  // An unset PATH leaves the loader and CreateProcess their own default search.
  std::wstring DefaultCommandSearch() override { return std::wstring(); }

  void PutRuntimeEnvironment(const char* assignment) override { (void)_putenv(assignment); }

  PathListStyle PathListStyleOfPlatform() const override { return {L';', true}; }

  void PrepareStandardStreams() override {
    (void)_setmode(_fileno(stdout), _O_U16TEXT);
    (void)_setmode(_fileno(stdin), _O_U16TEXT);
  }

  void SetConsoleCodePagesUtf8() override {
    (void)::SetConsoleOutputCP(CP_UTF8);
    (void)::SetConsoleCP(CP_UTF8);
  }

  std::wstring OwnExecutablePath() override {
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

  bool PathExists(const std::wstring& path) override {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  LibraryLoad LoadLibraryFrom(const std::wstring& folder, const std::wstring& fileName) override {
    LibraryLoad load;
    // A full path must use backslashes here. The library's own dependencies are looked for
    // beside it and in the registered folders; the working directory is never searched.
    std::wstring inFolder = folder + L"\\" + fileName;
    for (wchar_t& character : inFolder) {
      if (character == L'/') {
        character = L'\\';
      }
    }
    const struct {
      const std::wstring& name;
      DWORD flags;
    } attempts[] = {
        {inFolder, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS},
        {fileName, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS},
    };
    for (const auto& attempt : attempts) {
      const HMODULE handle = ::LoadLibraryExW(attempt.name.c_str(), nullptr, attempt.flags);
      if (handle != nullptr) {
        load.library = std::make_unique<Win32Library>(handle);
        return load;
      }
      load.failure += attempt.name + L": " + SystemReason(::GetLastError()) + L"\n";
    }
    return load;
  }

  InterpreterHostNeeds InterpreterHostNeedsOfPlatform() const override {
    return {false, false, L"", L"python310.dll", "PYTHONIOENCODING=utf-8", L"/python.exe"};
  }
};

class Win32Console final : public Console {
 public:
  Win32Console() = default;
  ~Win32Console() override {
    if (output_ != nullptr && output_ != stdout) {
      (void)std::fclose(output_);
    }
  }
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  void WriteOutput(std::wstring_view text) override {
    std::FILE* output = Output();
    for (const wchar_t character : text) {
      if (std::fputwc(character, output) == WEOF) {
        return;
      }
    }
  }

  void FlushOutput() override { (void)std::fflush(Output()); }

  bool ReadInputChar(wchar_t& character) override {
    (void)std::fflush(Output());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands OS handles out as integers.
    const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
    if (input == INVALID_HANDLE_VALUE || ::GetFileType(input) == FILE_TYPE_CHAR) {
      // A console hands its input over a line at a time anyway.
      const wint_t read = std::fgetwc(stdin);
      if (read == WEOF) {
        return false;
      }
      character = static_cast<wchar_t>(read);
      return true;
    }
    return ReadUnitFromPipeOrFile(input, character);
  }

  void WriteDiagnostic(std::wstring_view text) override {
    // Standard error stays a narrow text stream; UTF-8 matches what the interpreter writes.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    (void)::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                bytes.data(), size, nullptr, nullptr);
    (void)std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    (void)std::fflush(stderr);
  }

 private:
  // A pipe or file is read one UTF-16 unit at a time, so that nothing after the folder's line
  // is taken from the script; the C runtime's buffered stream would take a whole block. Text
  // mode's CR LF becomes LF here, as the stream would make it.
  bool ReadUnitFromPipeOrFile(HANDLE input, wchar_t& character) {
    if (!TakeUnit(input, character)) {
      return false;
    }
    if (character == L'\r') {
      wchar_t next = 0;
      if (TakeUnit(input, next)) {
        if (next == L'\n') {
          character = L'\n';
        } else {
          lookahead_ = next;
          hasLookahead_ = true;
        }
      }
    }
    return true;
  }

  bool TakeUnit(HANDLE input, wchar_t& unit) {
    if (hasLookahead_) {
      hasLookahead_ = false;
      unit = lookahead_;
      return true;
    }
    unsigned char bytes[2];
    DWORD taken = 0;
    while (taken < sizeof bytes) {
      DWORD got = 0;
      if (::ReadFile(input, bytes + taken, sizeof bytes - taken, &got, nullptr) == 0 || got == 0) {
        return false;
      }
      taken += got;
    }
    unit = static_cast<wchar_t>(bytes[0] | (bytes[1] << 8));
    return true;
  }

  // The launcher's lines go to a descriptor of its own over a duplicate of the standard output
  // handle, taken at the first write, once the streams are prepared. The interpreter shares the
  // OS handle: a script that closes its descriptor 1 would close it for the launcher too, and a
  // runtime shared with the interpreter has descriptor 1 set to binary when it starts.
  std::FILE* Output() {
    if (output_ != nullptr) {
      return output_;
    }
    output_ = stdout;
    const int descriptor = _dup(_fileno(stdout));
    if (descriptor < 0) {
      return output_;
    }
    std::FILE* own = _fdopen(descriptor, "w");
    if (own == nullptr) {
      (void)_close(descriptor);
      return output_;
    }
    (void)_setmode(descriptor, _O_U16TEXT);
    output_ = own;
    return output_;
  }

  std::FILE* output_ = nullptr;
  wchar_t lookahead_ = 0;
  bool hasLookahead_ = false;
};

}  // namespace

std::unique_ptr<HostSystem> CreateNativeHostSystem() { return std::make_unique<Win32HostSystem>(); }

std::unique_ptr<Console> CreateNativeConsole() { return std::make_unique<Win32Console>(); }
