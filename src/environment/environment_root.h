// The environment root as the launcher uses it: the one it was built with, or, where that is a
// relative path, that path taken from the executable's own folder, so that a product folder
// copied elsewhere with its environment keeps working.
#pragma once

#include <string>

#include "platform/host_system.h"

// `configured` unchanged when absolute; otherwise joined to the executable's folder, with "."
// and ".." taken out by the text alone, never above the root, behind a "\\?\" prefix too (where
// os.path.normpath and the loader leave them): "\\?\C:\app\..\env" becomes "\\?\C:\env", a
// share's "\\?\UNC\server\share\" staying the root.
std::wstring ResolveEnvironmentRoot(const std::wstring& configured, HostSystem& host);
