// Finds the launcher's own folder and whether the detection script lies in it.
#pragma once

#include <string>

#include "platform/host_system.h"

struct ScriptLocation {
  std::wstring exeDirectory;
  std::wstring compiledPath;
  std::wstring sourcePath;
  bool found = false;
};

// The path up to, not including, its last backslash or "/"; the whole path when it has none.
std::wstring CutExecutableDirectory(const std::wstring& executablePath);

ScriptLocation LocateScript(HostSystem& host);
