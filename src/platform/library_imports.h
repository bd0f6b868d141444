// What a Windows library needs of others at load time, read from its file, and the first of those
// the loader's search cannot find. Pure logic: the Win32 file supplies the file system.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The library names of a PE image's import directory, in its order.
struct PeImportList {
  std::vector<std::string> names;
  // The directory holds more descriptors than are read: `names` are the first of them.
  bool cut = false;
  bool operator==(const PeImportList&) const = default;
};

// The import list of a PE image, its section table read once however many names there are;
// nullopt when the bytes are no PE image or its import directory does not lie whole within them.
// Delay-loaded libraries are not among them: they are looked for at their first call, not at
// load.
std::optional<PeImportList> ReadPeImports(std::string_view image);

struct LocatedLibrary {
  std::wstring path;
  // False where the library's own needs are the system's concern: a system library, or one
  // the process has loaded already.
  bool follow;
};

struct LibraryImports {
  std::vector<std::wstring> names;
  bool cut = false;  // only the first of the library's imports are named
};

struct LibraryLookup {
  // Where the loader would find a library of that file name; nullopt when nowhere.
  std::function<std::optional<LocatedLibrary>(const std::wstring& name)> locate;
  // What the library at that path imports; no names when it cannot be read.
  std::function<LibraryImports(const std::wstring& path)> imports;
};

struct FoundLibrary {
  std::wstring name;
  std::wstring path;
};

struct MissingLibrary {
  std::wstring name;
  // The found libraries through which the loaded one needs it, nearest to the loaded one first.
  std::vector<FoundLibrary> through;
};

// At most this many libraries are read for what they import, and at most this many names looked
// for in all: a walk through hostile files ends in bounded time.
constexpr std::size_t LIBRARY_IMPORTS_READ_LIMIT = 256;
constexpr std::size_t LIBRARY_NAMES_LOOKED_UP_LIMIT = 4096;

struct LibraryWalk {
  std::optional<MissingLibrary> missing;
  // Not everything was looked at: an import list or the walk reached its limit.
  bool cut = false;
};

// The first library no search finds, breadth-first from the one at `path`: all it imports
// first, then what those found import, each name once. An import named without an extension
// is the file with `.dll` appended (and one ending in a dot the file without extension), as
// the loader looks for it. API set names are contracts the system resolves, not files; only
// the C runtime's are known to need a file: ucrtbase.dll.
LibraryWalk FindMissingLibrary(const std::wstring& path, const LibraryLookup& lookup,
                               std::size_t readLimit = LIBRARY_IMPORTS_READ_LIMIT,
                               std::size_t lookupLimit = LIBRARY_NAMES_LOOKED_UP_LIMIT);

// The lines that follow the loader's reason for `libraryName`, two spaces in: what is missing,
// the folders searched, and where the missing library comes from when that is known.
std::wstring DescribeMissingLibrary(const std::wstring& libraryName, const LibraryWalk& walk,
                                    const std::vector<std::wstring>& folders);
