// The interpreter's functions and variables that the launcher uses, bound by name from the
// library it loads at run time, so that no Python header and no import library is needed.
// Objects stay opaque; where a header's macro would look into one (PyLong_Check, Py_None), an
// exported function or variable with the same meaning takes its place.
#pragma once

#include <string>
#include <type_traits>

#include "interpreter/python_abi.h"
#include "interpreter/python_api_list.h"
#include "platform/foreign_code.h"
#include "platform/host_system.h"

// One slot per entry of the list, named as CPython names the symbol. A type and a parameter list
// cannot stand in parentheses.
struct PythonApi {
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define PYTHON_API_FUNCTION_SLOT(type, name, parameters) type(*name) parameters = nullptr;
#define PYTHON_API_VARIABLE_SLOT(type, name) type* name = nullptr;
  PYTHON_API_FUNCTIONS(PYTHON_API_FUNCTION_SLOT)
  PYTHON_API_OWN_TYPED_FUNCTIONS(PYTHON_API_FUNCTION_SLOT)
  PYTHON_API_VARIABLES(PYTHON_API_VARIABLE_SLOT)
#undef PYTHON_API_FUNCTION_SLOT
#undef PYTHON_API_VARIABLE_SLOT
};

// Fills `api` from the library. Returns the name of the first symbol the library lacks, or null
// when every one was found.
const char* BindPythonApi(const LoadedLibrary& library, PythonApi& api);

// Whether the object's type carries the flag, as the header's type-check macros test it.
bool HasTypeFlag(const PythonApi& api, PyObject* object, unsigned long flag);

// A new str holding the whole text, an embedded null character included. Where wchar_t holds
// whole code points (UCS-4), the str is made from them as they are: that spares the search for
// surrogate pairs that only UTF-16 needs, which is most of the cost of a long typed line.
inline PyObject* NewStr(const PythonApi& api, const std::wstring& text) {
  if constexpr (sizeof(wchar_t) == 4) {
    return api.PyUnicode_FromKindAndData(PY_UNICODE_4BYTE_KIND, text.data(),
                                         static_cast<PySsize>(text.size()));
  }
  return api.PyUnicode_FromWideChar(text.data(), static_cast<PySsize>(text.size()));
}

// The whole text of a str, an embedded null character included; "" when it is none, with the
// error cleared.
std::wstring TextOf(const PythonApi& api, PyObject* text);

// The interpreter's ASCII names and messages (its version, a failed start's words, a symbol's
// name) as the launcher's text; null gives "".
std::wstring WidenAscii(const char* text);

// Whether the object is None, as the header's Py_IsNone tests it.
inline bool IsNone(const PythonApi& api, PyObject* object) { return api.Py_IsNone(object) != 0; }

// The sys attribute `name` when it is a stream to use; null when it is unset or None, as the
// interpreter skips such a stream.
PyObject* SysStream(const PythonApi& api, const char* name);

// Runs a call into the interpreter that may run the script's code. A C++ exception that a library
// called from there lets escape has unwound through the interpreter's own C frames, which can
// neither go on nor be finalized: it ends the run through a C++ run time's terminate before any
// frame of the launcher's could stop the broken interpreter. The call is made from a function
// that needs no cleanup, so that no frame on the exception's way asks the launcher's run time.
template <typename Call>
auto IntoInterpreter(const Call& call) {
  using Result = decltype(call());
  struct Pending {
    const Call& call;
    std::conditional_t<std::is_void_v<Result>, bool, Result> result{};
  } pending{call, {}};
  RunForeignCode(
      [](void* context) {
        Pending& waiting = *static_cast<Pending*>(context);
        if constexpr (std::is_void_v<Result>) {
          waiting.call();
        } else {
          waiting.result = waiting.call();
        }
      },
      &pending);
  if constexpr (!std::is_void_v<Result>) {
    return pending.result;
  }
}

// Calls the stream's flush(); an error it raises is cleared.
void FlushStream(const PythonApi& api, PyObject* stream);
