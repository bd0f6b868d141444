#include "launcher/script_location.h"

#include "common/script_contract.h"

namespace {

bool IsSeparator(wchar_t character) { return character == L'\\' || character == L'/'; }

bool IsAsciiLetter(wchar_t character) {
  return (character >= L'a' && character <= L'z') || (character >= L'A' && character <= L'Z');
}

// "" and a bare drive ("L:", also behind the long-path prefix "\\?\") name no folder of their
// own.
bool IsRootWithoutSeparator(const std::wstring& directory) {
  const std::wstring_view drive =
      directory.starts_with(L"\\\\?\\") ? std::wstring_view(directory).substr(4) : directory;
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
