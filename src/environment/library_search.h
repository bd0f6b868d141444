// Makes the environment's library folders known to the loader and puts them in front of PATH.
#pragma once

#include <string>

#include "platform/host_system.h"

// The four environment folders, joined with the system's list separator.
std::wstring BuildSearchPrefix(const std::wstring& envRoot, PathListStyle style);

// The new PATH: the prefix, then the old value unchanged.
std::wstring JoinSearchPath(const std::wstring& prefix, const std::wstring& oldValue,
                            PathListStyle style);

// Hands back the prefix it put in front of PATH.
std::wstring PrepareLibrarySearch(const std::wstring& envRoot, HostSystem& host);
