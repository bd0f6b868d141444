// Makes the environment's library folders known to the loader and puts them in front of PATH.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_system.h"

// The environment's library folders below its root, in the order they are registered and
// searched: the root itself, then Library/bin, DLLs and bin.
inline constexpr std::array<std::wstring_view, 4> LIBRARY_FOLDERS = {L"", L"Library/bin", L"DLLs",
                                                                     L"bin"};

// The library folders under `envRoot`, each joined with "/".
std::vector<std::wstring> LibraryFoldersOf(const std::wstring& envRoot);

// The library folders, joined into one list by the family's rule.
std::wstring BuildSearchPrefix(const std::wstring& envRoot, SystemFamily family);

// Hands back the prefix it put in front of PATH.
std::wstring PrepareLibrarySearch(const std::wstring& envRoot, HostSystem& host);
