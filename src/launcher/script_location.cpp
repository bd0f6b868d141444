#include "launcher/script_location.h"

#include "common/script_contract.h"
#include "platform/paths.h"

namespace {

// The cut directory, or the root it stands for with the separator that followed it.
std::wstring FolderForScript(const std::wstring& executablePath, const std::wstring& directory,
                             SystemFamily family) {
  if (!IsRootWithoutSeparator(directory, family)) {
    return directory;
  }
  const bool separatorFollows = directory.size() < executablePath.size() &&
                                IsPathSeparator(executablePath[directory.size()], family);
  return directory + (separatorFollows ? executablePath[directory.size()] : L'/');
}

}  // namespace

ScriptLocation LocateScript(HostSystem& host) {
  const SystemFamily family = host.Family();
  const std::wstring executablePath = host.OwnExecutablePath();
  const std::wstring directory(BeforeLastSeparator(executablePath, family));
  ScriptLocation location;
  location.compiledPath = JoinPath(directory, SCRIPT_COMPILED_FILE);
  location.sourcePath = JoinPath(directory, SCRIPT_SOURCE_FILE);
  location.exeDirectory = FolderForScript(executablePath, directory, family);
  location.found = host.PathExists(location.compiledPath) || host.PathExists(location.sourcePath);
  return location;
}
