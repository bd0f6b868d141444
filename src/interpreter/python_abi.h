// The few things of CPython 3.10's binary interface that the launcher depends on beyond object
// pointers. A test holds each of them to the real headers.
#pragma once

#include <cstddef>
#include <cstdint>

// CPython's own object structure, never looked into: declaring it under its real name makes the
// launcher's PyObject* the very type of CPython's declarations.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is CPython's.
struct _object;
using PyObject = _object;

using PySsize = std::intptr_t;

// PyStatus, returned by value from the interpreter's initialization.
struct InterpreterStatus {
  int type;
  const char* function;
  const char* message;
  int exitCode;
};

// Room for a PyConfig, which the launcher only hands from one interpreter call to the next. Its
// 3.10 layout takes under 400 bytes on every 64-bit platform.
inline constexpr std::size_t PY_CONFIG_STORAGE_SIZE = 1024;
struct PyConfigStorage {
  alignas(std::max_align_t) unsigned char bytes[PY_CONFIG_STORAGE_SIZE];
};

// The type flags behind PyLong_Check, PyList_Check and PyExceptionInstance_Check.
inline constexpr unsigned long PY_TPFLAGS_LONG_SUBCLASS = 1UL << 24;
inline constexpr unsigned long PY_TPFLAGS_LIST_SUBCLASS = 1UL << 25;
inline constexpr unsigned long PY_TPFLAGS_BASE_EXC_SUBCLASS = 1UL << 30;
// PyFile_WriteObject writes str() of the object rather than its repr().
inline constexpr int PY_PRINT_RAW = 1;
