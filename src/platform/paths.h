// How each family of systems reads a path: its separators and its root, and the few steps the
// launcher takes on paths by their text alone, without asking the file system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_family.h"

// "/" on both families, "\" too on Windows.
bool IsPathSeparator(wchar_t character, SystemFamily family);
// The separator the family writes itself: "\" on Windows, "/" on POSIX.
wchar_t SeparatorOf(SystemFamily family);

// How much of `path` is its root, with the separator that closes it where one follows. POSIX:
// "/". Windows: a drive "X:\" or "X:/", a bare drive "X:" (which names that drive's current
// folder), the current drive's "\" or "/", a share "\\server\share\", and behind the long-path
// prefix "\\?\X:\" (or any one name), "\\?\UNC\server\share\".
std::size_t RootLength(std::wstring_view path, SystemFamily family);
// Names the same place from any working folder: a root, but for a bare drive.
bool IsAbsolutePath(std::wstring_view path, SystemFamily family);
// The whole of `path` is a root that names no folder before a separator follows it: "", a bare
// drive, a share "\\server\share", "\\?\X:" or "\\?\UNC\server\share".
bool IsRootWithoutSeparator(std::wstring_view path, SystemFamily family);
// "\\?\": the name reaches the file system unparsed, where "/" is no separator.
bool HasLongPathPrefix(std::wstring_view path);

// Where the last separator is; npos when there is none.
std::size_t LastSeparator(std::wstring_view path, SystemFamily family);
// The path up to, not including, its last separator; the whole path when it has none.
std::wstring_view BeforeLastSeparator(std::wstring_view path, SystemFamily family);
// What follows the last separator; the whole path when it has none.
std::wstring_view AfterLastSeparator(std::wstring_view path, SystemFamily family);
std::wstring_view WithoutTrailingSeparators(std::wstring_view path, SystemFamily family);

// The folder a path's last name lies in: the path up to its last separator; "" (the working
// folder) for a bare name.
std::wstring_view FolderOf(std::wstring_view path, SystemFamily family);

// `folder`, one `separator` and `name`, which may hold separators of its own ("Library/bin");
// an empty name is the folder itself. The launcher's own names join with "/", which both
// families read as a separator, whatever the folder is spelled with.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name, wchar_t separator = L'/');
// Every "/" written as "\", which Windows needs of a full path in some of its calls.
std::wstring WindowsSpelling(std::wstring path);
// The name as Windows' file calls must get it: behind "\\?\" the name reaches the file system
// unparsed, where "/" is no separator, and the launcher's own names join with "/".
std::wstring WindowsFileSystemForm(std::wstring path);

// "." and ".." taken out of `path` by its text, its root kept as written, the rest joined by the
// family's own separator; ".." above an absolute root is dropped, in front of a relative path
// kept. "." for nothing left.
std::wstring NormalizedPath(std::wstring_view path, SystemFamily family);

// Lists of paths (PATH, PYTHONPATH): entries split by ";" on Windows, ":" on POSIX. An empty
// entry means the working folder.
wchar_t PathListSeparatorOf(SystemFamily family);
// The entries in their order, empty ones included.
std::vector<std::wstring_view> PathListEntries(std::wstring_view list, SystemFamily family);
// The folders a search goes through, in order, an empty entry as ".".
std::vector<std::wstring_view> PathListFolders(std::wstring_view list, SystemFamily family);
// The entries joined into one list. POSIX leaves an empty one out, which would add the working
// folder; Windows keeps the separator in front of it. Each entry is taken whole, a list too.
std::wstring JoinPathList(const std::vector<std::wstring_view>& entries, SystemFamily family);
// The list without its empty entries, the others in their order; nullopt when none is left, or
// there was no list.
std::optional<std::wstring> WithoutEmptyListEntries(const std::optional<std::wstring>& value,
                                                    SystemFamily family);
