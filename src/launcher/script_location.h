// Finds the launcher's own folder and whether the detection script lies in it.
#pragma once

#include <string>

#include "platform/host_system.h"

struct ScriptLocation {
  // The folder handed to the script's main: the executable's path up to its last separator or,
  // where that leaves only a root (nothing at all, a drive such as "L:", which names the drive's
  // current folder, or a share "\\server\share"), the root itself with its separator, "/",
  // "L:\" or "\\server\share\".
  std::wstring exeDirectory;
  // The executable's path up to its last separator, then "/" and the script's file name.
  std::wstring compiledPath;
  std::wstring sourcePath;
  bool found = false;
};

ScriptLocation LocateScript(HostSystem& host);
