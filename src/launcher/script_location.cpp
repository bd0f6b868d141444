#include "launcher/script_location.h"

#include <string_view>

#include "common/script_contract.h"

namespace {

bool IsSeparator(wchar_t character) { return character == L'\\' || character == L'/'; }

bool IsAsciiLetter(wchar_t character) {
  return (character >= L'a' && character <= L'z') || (character >= L'A' && character <= L'Z');
}

// "server\share" and nothing after it.
bool IsShareName(std::wstring_view name) {
  const std::size_t separator = name.find_first_of(L"\\/");
  return separator != 0 && separator != std::wstring_view::npos && separator + 1 < name.size() &&
         name.find_first_of(L"\\/", separator + 1) == std::wstring_view::npos;
}

// "" and a bare drive ("L:") name no folder of their own, nor does a share without its root
// ("\\server\share"); "L:" and the share also behind the long-path prefix ("\\?\L:",
// "\\?\UNC\server\share").
bool IsRootWithoutSeparator(const std::wstring& directory) {
  constexpr std::wstring_view LONG_PATH_PREFIX = L"\\\\?\\";
  constexpr std::wstring_view LONG_SHARE_PREFIX = L"\\\\?\\UNC\\";
  constexpr std::wstring_view SHARE_PREFIX = L"\\\\";
  const std::wstring_view path = directory;
  if (path.starts_with(LONG_SHARE_PREFIX)) {
    return IsShareName(path.substr(LONG_SHARE_PREFIX.size()));
  }
  if (path.starts_with(SHARE_PREFIX) && !path.starts_with(LONG_PATH_PREFIX)) {
    return IsShareName(path.substr(SHARE_PREFIX.size()));
  }
  const std::wstring_view drive =
      path.starts_with(LONG_PATH_PREFIX) ? path.substr(LONG_PATH_PREFIX.size()) : path;
  return drive.empty() || (drive.size() == 2 && IsAsciiLetter(drive[0]) && drive[1] == L':');
}

// The cut directory, or the root it stands for with the separator that followed it.
std::wstring FolderForScript(const std::wstring& executablePath, const std::wstring& directory) {
  if (!IsRootWithoutSeparator(directory)) {
    return directory;
  }
  const bool separatorFollows =
      directory.size() < executablePath.size() && IsSeparator(executablePath[directory.size()]);
  return directory + (separatorFollows ? executablePath[directory.size()] : L'/');
}

}  // namespace

std::wstring CutExecutableDirectory(const std::wstring& executablePath) {
  const std::size_t separator = executablePath.find_last_of(L"\\/");
  if (separator == std::wstring::npos) {
    return executablePath;
  }
  return executablePath.substr(0, separator);
}

ScriptLocation LocateScript(HostSystem& host) {
  const std::wstring executablePath = host.OwnExecutablePath();
  const std::wstring directory = CutExecutableDirectory(executablePath);
  ScriptLocation location;
  location.compiledPath = directory + SCRIPT_COMPILED_FILE;
  location.sourcePath = directory + SCRIPT_SOURCE_FILE;
  location.exeDirectory = FolderForScript(executablePath, directory);
  location.found = host.PathExists(location.compiledPath) || host.PathExists(location.sourcePath);
  return location;
}
