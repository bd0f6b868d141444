#include "interpreter/interpreter_layout.h"

namespace {

// A conda-style Windows environment keeps python310.dll and python.exe in its root. The embedded
// interpreter there searches the executable's folder for modules itself, but names the launcher
// as sys.executable, and reads module folders from the registry (PC/getpathp.c).
constexpr InterpreterLayout WINDOWS_LAYOUT{L"",  L"python310.dll",        L"utf-8", false, false,
                                           true, {L"python.exe", nullptr}};

// A POSIX prefix keeps the library in lib/ and the executables in bin/, where "make altinstall"
// leaves python3.10 without python3. Names are bytes there: a folder name that is not UTF-8 must
// still print as its own bytes. CPython's default program name, python3, would be searched on
// PATH, so sys.executable could name another installation's interpreter, or nothing.
constexpr InterpreterLayout POSIX_LAYOUT{L"lib",
                                         L"libpython3.10.so.1.0",
                                         L"utf-8:surrogateescape",
                                         true,
                                         true,
                                         false,
                                         {L"bin/python3.10", L"bin/python3"}};

}  // namespace

const InterpreterLayout& InterpreterLayoutOf(SystemFamily family) {
  return family == SystemFamily::kWindows ? WINDOWS_LAYOUT : POSIX_LAYOUT;
}
