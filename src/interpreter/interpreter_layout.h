// Where CPython 3.10 lies in an environment and what it needs of its host, for each kind of
// system. A new Python version or a new kind of system is a change of this table.
#pragma once

#include <array>

#include "platform/host_system.h"

struct InterpreterLayout {
  // The interpreter library's folder below the environment root ("" for the root itself) and
  // its file name. Names below the root are joined to it with "/".
  const wchar_t* libraryFolder;
  const wchar_t* libraryFile;
  // PYTHONIOENCODING for the interpreter's standard streams.
  const wchar_t* ioEncoding;
  // The file-system encoding must be UTF-8 whatever the locale.
  bool utf8Mode;
  // The default module search lacks the executable's folder, which must be added.
  bool addsExecutableFolderToModuleSearch;
  // The path calculation puts the registry's PythonPath entries (HKCU and HKLM) on the module
  // search unless the environment is ignored while it runs.
  bool pathCalculationReadsRegistry;
  // The environment's own interpreter executables below the root, the first that exists being
  // the one child interpreters start; null entries end the list.
  std::array<const wchar_t*, 2> childInterpreters;
};

const InterpreterLayout& InterpreterLayoutOf(SystemFamily family);
