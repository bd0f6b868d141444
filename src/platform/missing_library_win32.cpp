// The files the Windows loader would look at, read as it reads them.
#include "platform/missing_library_win32.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/grown_buffer_win32.h"
#include "platform/library_imports.h"
#include "platform/paths.h"

namespace {

constexpr SystemFamily WINDOWS = SystemFamily::kWindows;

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
    file_.reset(::CreateFileW(WindowsFileSystemForm(path).c_str(), GENERIC_READ,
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

bool SameFolder(const std::wstring& one, const std::wstring& other) {
  return ::CompareStringOrdinal(one.data(), static_cast<int>(one.size()), other.data(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(WindowsFileSystemForm(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring SystemFolder() {
  return GrownUntilItFits(MAX_PATH,
                          [](wchar_t* buffer, DWORD size) {
                            return static_cast<DWORD>(::GetSystemDirectoryW(buffer, size));
                          })
      .value_or(std::wstring());
}

// The folders the loader searches for a library's dependencies, in its order: the library's
// own folder, the executable's, the registered ones (in no order the system promises), the
// system folder.
std::vector<std::wstring> DependencyFolders(const LibraryNotLoaded& attempt,
                                            const std::wstring& systemFolder) {
  std::vector<std::wstring> candidates;
  candidates.emplace_back(BeforeLastSeparator(attempt.inFolder, WINDOWS));
  candidates.emplace_back(BeforeLastSeparator(attempt.executablePath, WINDOWS));
  candidates.insert(candidates.end(), attempt.registeredFolders.begin(),
                    attempt.registeredFolders.end());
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
          std::wstring candidate = JoinPath(folder, name, SeparatorOf(WINDOWS));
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

}  // namespace

std::wstring ExplainMissingLibrary(const LibraryNotLoaded& attempt) {
  const std::wstring systemFolder = SystemFolder();
  const std::vector<std::wstring> folders = DependencyFolders(attempt, systemFolder);
  if (!IsFile(attempt.inFolder)) {
    return std::wstring();
  }
  return ExplainMissingDependency(attempt.inFolder, attempt.fileName, folders, systemFolder);
}
