#include "environment/library_search.h"

#include "platform/paths.h"

namespace {

constexpr const wchar_t* PATH_NAME = L"PATH";

}  // namespace

std::vector<std::wstring> LibraryFoldersOf(const std::wstring& envRoot) {
  std::vector<std::wstring> folders;
  folders.reserve(LIBRARY_FOLDERS.size());
  for (const std::wstring_view folder : LIBRARY_FOLDERS) {
    folders.push_back(JoinPath(envRoot, folder));
  }
  return folders;
}

std::wstring BuildSearchPrefix(const std::wstring& envRoot, SystemFamily family) {
  const std::vector<std::wstring> folders = LibraryFoldersOf(envRoot);
  return JoinPathList(std::vector<std::wstring_view>(folders.begin(), folders.end()), family);
}

std::wstring PrepareLibrarySearch(const std::wstring& envRoot, HostSystem& host) {
  host.RegisterLibraryFolders(LibraryFoldersOf(envRoot));

  const SystemFamily family = host.Family();
  std::wstring prefix = BuildSearchPrefix(envRoot, family);
  // An unset PATH means the system's default search, which must stay behind the prefix; the old
  // value is taken whole, as it was.
  const std::optional<std::wstring> current = host.ReadEnvironment(PATH_NAME);
  const std::wstring oldValue = current.has_value() ? *current : host.DefaultCommandSearch();
  host.SetEnvironment(PATH_NAME, JoinPathList({prefix, oldValue}, family));
  return prefix;
}
