// The environment root as the launcher uses it: the one it was built with, or, where that is a
// relative path, that path taken from the executable's own folder, so that a product folder
// copied elsewhere with its environment keeps working.
#pragma once

#include <string>

#include "platform/host_system.h"

// `configured` unchanged when absolute; otherwise joined to the executable's folder, with "."
// and ".." taken out as os.path.normpath does.
std::wstring ResolveEnvironmentRoot(const std::wstring& configured, HostSystem& host);

// Whether `path` names the same place from any working folder: "/..." on POSIX; "X:\", "X:/",
// "\\..." and "/..." or "\..." (the current drive's root) on Windows.
bool IsAbsoluteRoot(const std::wstring& path, SystemFamily family);

// "." and ".." taken out of `path` lexically, its root kept.
std::wstring NormalizedPath(const std::wstring& path, SystemFamily family);
