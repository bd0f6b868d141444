// Which library the loader did not find where a library that is there would not load: the
// system says only that a module was not found, in the same words as for the library itself.
#pragma once

#include <string>
#include <vector>

struct LibraryNotLoaded {
  // The library's full path, as it was loaded, and its file name.
  std::wstring inFolder;
  std::wstring fileName;
  std::wstring executablePath;
  // The folders registered for the loader's search, spelled with backslashes.
  const std::vector<std::wstring>& registeredFolders;
};

// The lines that name what the library needs and no folder the loader searches holds, with the
// folders; empty when the library itself is not there.
std::wstring ExplainMissingLibrary(const LibraryNotLoaded& attempt);
