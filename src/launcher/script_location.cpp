#include "launcher/script_location.h"

#include "common/script_contract.h"

std::wstring CutExecutableDirectory(const std::wstring& executablePath) {
  const std::size_t separator = executablePath.find_last_of(L"\\/");
  if (separator == std::wstring::npos) {
    return executablePath;
  }
  return executablePath.substr(0, separator);
}

ScriptLocation LocateScript(HostSystem& host) {
  ScriptLocation location;
  location.exeDirectory = CutExecutableDirectory(host.OwnExecutablePath());
  location.compiledPath = location.exeDirectory + SCRIPT_COMPILED_FILE;
  location.sourcePath = location.exeDirectory + SCRIPT_SOURCE_FILE;
  location.found = host.PathExists(location.compiledPath) || host.PathExists(location.sourcePath);
  return location;
}
