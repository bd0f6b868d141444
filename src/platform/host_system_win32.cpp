// The Windows kernel and C runtime calls themselves. Results are ignored where the launcher
// relies only on the call having been made.
#include <windows.h>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/grown_buffer_win32.h"
#include "platform/host_system.h"
#include "platform/missing_library_win32.h"
#include "platform/paths.h"

namespace {

constexpr DWORD MODULE_PATH_FIRST_SIZE = 260;
constexpr DWORD ENVIRONMENT_VALUE_FIRST_SIZE = 0x8000;
// The C runtime refuses a value this long through its invalid-parameter handler, which ends the
// process unless told otherwise; Windows holds no longer value either.
constexpr std::size_t ENVIRONMENT_VALUE_LIMIT = _MAX_ENV;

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

// Environment names compare without regard to case, as the system's own lookups do. An entry
// such as "=C:=C:\dir" keeps its leading "=" as part of the name.
bool NamesEntry(std::wstring_view entry, const std::wstring& name) {
  const std::size_t equals = entry.find(L'=', 1);
  if (equals == std::wstring_view::npos) {
    return false;
  }
  return ::CompareStringOrdinal(entry.data(), static_cast<int>(equals), name.data(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

struct EnvironmentStringsRelease {
  void operator()(wchar_t* block) const { (void)::FreeEnvironmentStringsW(block); }
};

// How many entries of the operating system's block carry the name, in any spelling.
std::size_t SystemEntriesNamed(const std::wstring& name) {
  const std::unique_ptr<wchar_t, EnvironmentStringsRelease> block(::GetEnvironmentStringsW());
  std::size_t count = 0;
  for (const wchar_t* entry = block.get(); entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    count += NamesEntry(entry, name) ? 1 : 0;
  }
  return count;
}

// The C runtime's wide copy, which the first _wgetenv makes where there is none yet. msvcrt
// exports the table itself, ucrtbase only a function that returns its address; the headers name
// one or the other, so the C runtime this code is linked to is asked at run time.
wchar_t** RuntimeEnvironment() {
  (void)_wgetenv(L"");
  HMODULE runtime = nullptr;
  if (::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&_wputenv_s)), &runtime) == 0) {
    return nullptr;
  }
  using TableAddress = wchar_t*** (*)();
  if (const FARPROC function = ::GetProcAddress(runtime, "__p__wenviron")) {
    return *reinterpret_cast<TableAddress>(reinterpret_cast<void*>(function))();
  }
  const FARPROC table = ::GetProcAddress(runtime, "_wenviron");
  return table == nullptr ? nullptr : *reinterpret_cast<wchar_t***>(reinterpret_cast<void*>(table));
}

// How many entries of the C runtime's wide copy carry the name, in any spelling.
std::size_t RuntimeEntriesNamed(const std::wstring& name) {
  std::size_t count = 0;
  for (wchar_t** entry = RuntimeEnvironment(); entry != nullptr && *entry != nullptr; ++entry) {
    count += NamesEntry(*entry, name) ? 1 : 0;
  }
  return count;
}

// The handle is never freed: see LoadedLibrary.
class Win32Library final : public LoadedLibrary {
 public:
  explicit Win32Library(HMODULE handle) : handle_(handle) {}
  void* FindSymbol(const char* name) const override {
    return reinterpret_cast<void*>(::GetProcAddress(handle_, name));
  }
  std::wstring FilePath() const override {
    return GrownUntilItFits(MAX_PATH,
                            [this](wchar_t* buffer, DWORD size) {
                              return ::GetModuleFileNameW(handle_, buffer, size);
                            })
        .value_or(std::wstring());
  }

 private:
  HMODULE handle_;
};

class Win32HostSystem final : public HostSystem {
 public:
  SystemFamily Family() const override { return SystemFamily::kWindows; }

  void RaiseProcessPriority() override {
    (void)::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  }

  // A Windows process cannot be forked.
  bool IsTheStartedProcess() const override { return true; }

  // Windows has no timer signal that could end the process.
  void EndScriptTimers() override {}

  void RegisterLibraryFolders(const std::vector<std::wstring>& folders) override {
    if (folders.empty()) {
      return;
    }
    (void)::SetDllDirectoryW(folders.front().c_str());
    // The cookies are dropped: the folders stay registered until the process ends.
    for (const std::wstring& folder : folders) {
      (void)::AddDllDirectory(folder.c_str());
      registeredFolders_.push_back(WindowsSpelling(folder));
    }
  }

  std::optional<std::wstring> ReadEnvironment(const std::wstring& name) override {
    // A value longer than the first buffer is read whole rather than left as whatever the
    // untouched buffer held.
    bool unset = false;
    std::optional<std::wstring> value =
        GrownUntilItFits(ENVIRONMENT_VALUE_FIRST_SIZE, [&](wchar_t* buffer, DWORD size) {
          ::SetLastError(ERROR_SUCCESS);
          const DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer, size);
          unset = length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
          return length;
        });
    if (unset) {
      return std::nullopt;
    }
    return value.has_value() ? std::move(value) : std::wstring();
  }

  void SetEnvironment(const std::wstring& name, const std::optional<std::wstring>& value) override {
    // A value neither copy can hold changes neither, so that the two never disagree.
    if (value.has_value() && value->size() >= ENVIRONMENT_VALUE_LIMIT) {
      return;
    }
    // A block may hold the name in several spellings ("PATH" and "Path"), and each call below
    // changes only the first match, while os.environ keeps the last: every spelling goes first.
    // The system's go before the C runtime's, which Wine's putenv copies whole from them.
    for (std::size_t left = SystemEntriesNamed(name); left > 0; --left) {
      (void)::SetEnvironmentVariableW(name.c_str(), nullptr);
    }
    for (std::size_t left = RuntimeEntriesNamed(name); left > 0; --left) {
      (void)_wputenv_s(name.c_str(), L"");
    }
    if (!value.has_value()) {
      return;
    }
    // The C runtime's copy was taken at start-up and SetEnvironmentVariableW never reaches it.
    // It goes first because ucrtbase's putenv writes the system's copy too, and removes the
    // variable there for an empty value: the system's call last leaves exactly what was asked.
    // The C runtime keeps no empty values, so an empty one is absent from its copy alone.
    (void)_wputenv_s(name.c_str(), value->c_str());
    (void)::SetEnvironmentVariableW(name.c_str(), value->c_str());
  }

  // An unset PATH leaves the loader and CreateProcess their own default search.
  std::wstring DefaultCommandSearch() override { return std::wstring(); }

  std::wstring OwnExecutablePath() override {
    // A path cut at the first buffer's size would name another folder, so grow until it fits.
    return GrownUntilItFits(MODULE_PATH_FIRST_SIZE,
                            [](wchar_t* buffer, DWORD size) {
                              return ::GetModuleFileNameW(nullptr, buffer, size);
                            })
        .value_or(std::wstring());
  }

  bool PathExists(const std::wstring& path) override {
    return ::GetFileAttributesW(WindowsFileSystemForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  LibraryLoad LoadLibraryFrom(const std::wstring& folder, const std::wstring& fileName) override {
    LibraryLoad load;
    // By its full path alone, which must use backslashes: a search by name would take a
    // python310.dll from the executable's folder, a registered one or System32, or one of that
    // name already loaded. Its own dependencies are looked for beside it and in the registered
    // folders; the working directory is never searched.
    const std::wstring path =
        WindowsSpelling(JoinPath(folder, fileName, SeparatorOf(SystemFamily::kWindows)));
    const HMODULE handle = ::LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (handle != nullptr) {
      load.library = std::make_unique<Win32Library>(handle);
      return load;
    }
    const DWORD error = ::GetLastError();
    load.failure = path + L": " + SystemReason(error) + L"\n";
    // The system's words for a library that is there but needs one that is not are the same as
    // for a library that is not there: the first one missing is named.
    if (error == ERROR_MOD_NOT_FOUND) {
      load.failure +=
          ExplainMissingLibrary({path, fileName, OwnExecutablePath(), registeredFolders_});
    }
    return load;
  }

 private:
  std::vector<std::wstring> registeredFolders_;
};

}  // namespace

// Windows names the running executable itself, whatever it was started as.
std::unique_ptr<HostSystem> CreateNativeHostSystem(const wchar_t* /*invocationName*/) {
  return std::make_unique<Win32HostSystem>();
}
