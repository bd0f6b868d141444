// The environment root as the launcher uses it: the one it was built with, or, where that is a
// relative path, that path taken from the executable's own folder, so that a product folder
// copied elsewhere with its environment keeps working.
#pragma once

#include <string>

#include "platform/host_system.h"

// `configured` unchanged when absolute; otherwise joined to the executable's folder, with "."
// and ".." taken out as os.path.normpath does.
std::wstring ResolveEnvironmentRoot(const std::wstring& configured, HostSystem& host);
