// The few things of CPython 3.10's binary interface that the launcher depends on beyond object
// pointers. A test holds each of them to the real headers.
#pragma once

#include <cstdint>

// CPython's own object structure, never looked into: declaring it under its real name makes the
// launcher's PyObject* the very type of CPython's declarations.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is CPython's.
struct _object;
using PyObject = _object;
// The same for the state of a thread of the interpreter.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is CPython's.
struct _ts;
using PyThreadState = _ts;

using PySsize = std::intptr_t;

// PyStatus, returned by value from the interpreter's initialization.
struct InterpreterStatus {
  int type;
  const char* function;
  const char* message;
  int exitCode;
};

// The type flags behind PyLong_Check and PyExceptionInstance_Check.
inline constexpr unsigned long PY_TPFLAGS_LONG_SUBCLASS = 1UL << 24;
inline constexpr unsigned long PY_TPFLAGS_BASE_EXC_SUBCLASS = 1UL << 30;
// PyUnicode_FromKindAndData's kind for a buffer of UCS-4 code points.
inline constexpr int PY_UNICODE_4BYTE_KIND = 4;
// PyFile_WriteObject writes str() of the object rather than its repr().
inline constexpr int PY_PRINT_RAW = 1;
