#include "environment/library_search.h"

namespace {

constexpr const wchar_t* LIBRARY_BIN_SUFFIX = L"/Library/bin";
constexpr const wchar_t* DLLS_SUFFIX = L"/DLLs";
constexpr const wchar_t* BIN_SUFFIX = L"/bin";
constexpr const wchar_t* PATH_NAME = L"PATH";

}  // namespace

std::wstring BuildSearchPrefix(const std::wstring& envRoot, PathListStyle style) {
  const wchar_t separator = style.separator;
  return envRoot + separator + envRoot + LIBRARY_BIN_SUFFIX + separator + envRoot + DLLS_SUFFIX +
         separator + envRoot + BIN_SUFFIX;
}

std::wstring JoinSearchPath(const std::wstring& prefix, const std::wstring& oldValue,
                            PathListStyle style) {
  if (oldValue.empty() && !style.separatorBeforeEmptyValue) {
    return prefix;
  }
  return prefix + style.separator + oldValue;
}

void PrepareLibrarySearch(const std::wstring& envRoot, PlatformOps& ops) {
  ops.SetDllDirectoryW(envRoot);
  ops.AddDllDirectory(envRoot);
  ops.AddDllDirectory(envRoot + LIBRARY_BIN_SUFFIX);
  ops.AddDllDirectory(envRoot + DLLS_SUFFIX);
  ops.AddDllDirectory(envRoot + BIN_SUFFIX);

  const PathListStyle style = ops.PathListStyleOfPlatform();
  const std::wstring prefix = BuildSearchPrefix(envRoot, style);
  const std::wstring oldValue = ops.GetEnvironmentVariableW(PATH_NAME);
  ops.SetEnvironmentVariableW(PATH_NAME, JoinSearchPath(prefix, oldValue, style));
}
