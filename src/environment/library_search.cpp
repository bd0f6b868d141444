#include "environment/library_search.h"

#include <vector>

namespace {

constexpr const wchar_t* LIBRARY_BIN_SUFFIX = L"/Library/bin";
constexpr const wchar_t* DLLS_SUFFIX = L"/DLLs";
constexpr const wchar_t* BIN_SUFFIX = L"/bin";
constexpr const wchar_t* PATH_NAME = L"PATH";

}  // namespace

std::wstring BuildSearchPrefix(const std::wstring& envRoot, PathListStyle style) {
  std::wstring prefix;
  prefix.reserve(4 * (envRoot.size() + 1) + 32);
  for (const wchar_t* suffix : {L"", LIBRARY_BIN_SUFFIX, DLLS_SUFFIX, BIN_SUFFIX}) {
    if (!prefix.empty()) {
      prefix += style.separator;
    }
    prefix += envRoot;
    prefix += suffix;
  }
  return prefix;
}

std::wstring JoinSearchPath(const std::wstring& prefix, const std::wstring& oldValue,
                            PathListStyle style) {
  if (oldValue.empty() && !style.separatorBeforeEmptyValue) {
    return prefix;
  }
  std::wstring joined;
  joined.reserve(prefix.size() + 1 + oldValue.size());
  joined += prefix;
  joined += style.separator;
  joined += oldValue;
  return joined;
}

std::wstring PrepareLibrarySearch(const std::wstring& envRoot, HostSystem& host) {
  host.RegisterLibraryFolders(
      {envRoot, envRoot + LIBRARY_BIN_SUFFIX, envRoot + DLLS_SUFFIX, envRoot + BIN_SUFFIX});

  const PathListStyle style = host.PathListStyleOfSystem();
  std::wstring prefix = BuildSearchPrefix(envRoot, style);
  // An unset PATH means the system's default search, which must stay behind the prefix.
  const std::optional<std::wstring> current = host.ReadEnvironment(PATH_NAME);
  const std::wstring oldValue = current.has_value() ? *current : host.DefaultCommandSearch();
  host.SetEnvironment(PATH_NAME, JoinSearchPath(prefix, oldValue, style));
  return prefix;
}
