#include "launcher/script_location.h"

#include "interpreter/script_contract.h"

std::wstring CutExecutableDirectory(const std::wstring& executablePath) {
  const std::size_t separator = executablePath.find_last_of(L"\\/");
  if (separator == std::wstring::npos) {
    return executablePath;
  }
  return executablePath.substr(0, separator);
}

ScriptLocation LocateScript(PlatformOps& ops) {
  ScriptLocation location;
  location.exeDirectory = CutExecutableDirectory(ops.GetModuleFileNameW());
  location.compiledPath = location.exeDirectory + SCRIPT_COMPILED_FILE;
  location.sourcePath = location.exeDirectory + SCRIPT_SOURCE_FILE;
  location.found =
      ops.FileNameExists(location.compiledPath) || ops.FileNameExists(location.sourcePath);
  return location;
}
