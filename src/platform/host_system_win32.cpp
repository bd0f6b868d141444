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

#include "platform/host_system.h"
#include "platform/library_imports.h"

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
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD size = static_cast<DWORD>(path.size());
      const DWORD length = ::GetModuleFileNameW(handle_, path.data(), size);
      if (length == 0) {
        return {};
      }
      if (length < size) {
        path.resize(length);
        return path;
      }
      path.resize(path.size() * 2);
    }
  }

 private:
  HMODULE handle_;
};

// Behind "\\?\" the name reaches the file system unparsed, where "/" is no separator; the
// launcher's own names join with "/", so they are spelled there with backslashes only.
std::wstring FileSystemForm(const std::wstring& path) {
  std::wstring form = path;
  if (form.starts_with(L"\\\\?\\")) {
    for (wchar_t& character : form) {
      character = character == L'/' ? L'\\' : character;
    }
  }
  return form;
}

struct HandleClose {
  void operator()(HANDLE handle) const { (void)::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

struct ViewUnmap {
  void operator()(const void* view) const { (void)::UnmapViewOfFile(view); }
};

// A file's bytes as they lie on disk, mapped read-only and never run; empty when unreadable.
class MappedFile {
 public:
  explicit MappedFile(const std::wstring& path) {
    file_.reset(::CreateFileW(FileSystemForm(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (file_.get() == INVALID_HANDLE_VALUE) {
      (void)file_.release();
      return;
    }
    // An empty file has nothing to map.
    if (::GetFileSizeEx(file_.get(), &size) == 0 || size.QuadPart <= 0) {
      return;
    }
    mapping_.reset(::CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (mapping_ == nullptr) {
      return;
    }
    view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
    if (view_ != nullptr) {
      size_ = static_cast<std::size_t>(size.QuadPart);
    }
  }

  std::string_view Bytes() const {
    return view_ == nullptr ? std::string_view()
                            : std::string_view(static_cast<const char*>(view_.get()), size_);
  }

 private:
  OwnedHandle file_;
  OwnedHandle mapping_;
  std::unique_ptr<const void, ViewUnmap> view_;
  std::size_t size_ = 0;
};

// Import names are in the system's ANSI code page, as the loader reads them.
std::wstring FromAnsi(const std::string& text) {
  const int size =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  (void)::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              size);
  return wide;
}

std::wstring WithBackslashes(std::wstring path) {
  for (wchar_t& character : path) {
    character = character == L'/' ? L'\\' : character;
  }
  return path;
}

bool SameFolder(const std::wstring& one, const std::wstring& other) {
  return ::CompareStringOrdinal(one.data(), static_cast<int>(one.size()), other.data(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(FileSystemForm(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring SystemFolder() {
  std::vector<wchar_t> buffer(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length < buffer.size()) {
      return std::wstring(buffer.data(), length);
    }
    buffer.assign(length, L'\0');
  }
}

// What the loader did not find of what a library needs, looked for as it looks: a library
// already loaded is taken as it is, the rest from these folders in turn.
std::wstring ExplainMissingDependency(const std::wstring& libraryPath,
                                      const std::wstring& libraryName,
                                      const std::vector<std::wstring>& folders,
                                      const std::wstring& systemFolder) {
  const LibraryLookup lookup{
      [&](const std::wstring& name) -> std::optional<LocatedLibrary> {
        if (::GetModuleHandleW(name.c_str()) != nullptr) {
          return LocatedLibrary{name, false};
        }
        for (const std::wstring& folder : folders) {
          std::wstring candidate = folder;
          candidate += L'\\';
          candidate += name;
          if (IsFile(candidate)) {
            return LocatedLibrary{std::move(candidate), !SameFolder(folder, systemFolder)};
          }
        }
        return std::nullopt;
      },
      [](const std::wstring& path) {
        LibraryImports imports;
        const MappedFile file(path);
        const std::optional<PeImportList> list = ReadPeImports(file.Bytes());
        if (list.has_value()) {
          for (const std::string& name : list->names) {
            imports.names.push_back(FromAnsi(name));
          }
          imports.cut = list->cut;
        }
        return imports;
      }};
  return DescribeMissingLibrary(libraryName, FindMissingLibrary(libraryPath, lookup), folders);
}

class Win32HostSystem final : public HostSystem {
 public:
  SystemFamily Family() const override { return SystemFamily::kWindows; }

  PathListStyle PathListStyleOfSystem() const override { return {L';', true}; }

  void RaiseProcessPriority() override {
    (void)::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  }

  // A Windows process cannot be forked.
  bool IsTheStartedProcess() const override { return true; }

  void RegisterLibraryFolders(const std::vector<std::wstring>& folders) override {
    if (folders.empty()) {
      return;
    }
    (void)::SetDllDirectoryW(folders.front().c_str());
    // The cookies are dropped: the folders stay registered until the process ends.
    for (const std::wstring& folder : folders) {
      (void)::AddDllDirectory(folder.c_str());
      registeredFolders_.push_back(WithBackslashes(folder));
    }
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
    return ::GetFileAttributesW(FileSystemForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  LibraryLoad LoadLibraryFrom(const std::wstring& folder, const std::wstring& fileName) override {
    LibraryLoad load;
    // A full path must use backslashes here. The library's own dependencies are looked for
    // beside it and in the registered folders; the working directory is never searched.
    const std::wstring inFolder = WithBackslashes(folder + L"\\" + fileName);
    const struct {
      const std::wstring& name;
      DWORD flags;
    } attempts[] = {
        {inFolder, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS},
        {fileName, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS},
    };
    bool explained = false;
    for (const auto& attempt : attempts) {
      const HMODULE handle = ::LoadLibraryExW(attempt.name.c_str(), nullptr, attempt.flags);
      if (handle != nullptr) {
        load.library = std::make_unique<Win32Library>(handle);
        return load;
      }
      const DWORD error = ::GetLastError();
      load.failure += attempt.name + L": " + SystemReason(error) + L"\n";
      // The system's words for a library that is there but needs one that is not are the
      // same as for a library that is not there: the first one missing is named.
      if (error == ERROR_MOD_NOT_FOUND && !explained) {
        explained = ExplainFailure(attempt.name == inFolder, inFolder, fileName, load.failure);
      }
    }
    return load;
  }

 private:
  // The folders the loader searches for a library's dependencies, in its order: the library's
  // own folder where it was loaded by path, the executable's, the registered ones (in no order
  // the system promises), the system folder.
  std::vector<std::wstring> DependencyFolders(const std::optional<std::wstring>& ownFolder,
                                              const std::wstring& systemFolder) {
    std::vector<std::wstring> candidates;
    if (ownFolder.has_value()) {
      candidates.push_back(*ownFolder);
    }
    const std::wstring executable = OwnExecutablePath();
    candidates.push_back(executable.substr(0, executable.find_last_of(L"\\/")));
    candidates.insert(candidates.end(), registeredFolders_.begin(), registeredFolders_.end());
    candidates.push_back(systemFolder);
    std::vector<std::wstring> folders;
    for (const std::wstring& candidate : candidates) {
      bool listed = false;
      for (const std::wstring& folder : folders) {
        listed = listed || SameFolder(folder, candidate);
      }
      if (!listed) {
        folders.push_back(candidate);
      }
    }
    return folders;
  }

  // Appends what the library that was found needs and no folder holds; false when the library
  // itself was not found.
  bool ExplainFailure(bool byPath, const std::wstring& inFolder, const std::wstring& fileName,
                      std::wstring& failure) {
    const std::wstring ownFolder = inFolder.substr(0, inFolder.find_last_of(L'\\'));
    const std::wstring systemFolder = SystemFolder();
    const std::vector<std::wstring> folders =
        DependencyFolders(byPath ? std::optional(ownFolder) : std::nullopt, systemFolder);
    std::wstring found;
    if (byPath) {
      found = IsFile(inFolder) ? inFolder : std::wstring();
    } else {
      for (std::size_t index = 0; index < folders.size() && found.empty(); ++index) {
        std::wstring candidate = folders[index];
        candidate += L'\\';
        candidate += fileName;
        found = IsFile(candidate) ? std::move(candidate) : std::wstring();
      }
    }
    if (found.empty()) {
      return false;
    }
    failure += ExplainMissingDependency(found, fileName, folders, systemFolder);
    return true;
  }

  std::vector<std::wstring> registeredFolders_;
};

}  // namespace

// Windows names the running executable itself, whatever it was started as.
std::unique_ptr<HostSystem> CreateNativeHostSystem(const wchar_t* /*invocationName*/) {
  return std::make_unique<Win32HostSystem>();
}
