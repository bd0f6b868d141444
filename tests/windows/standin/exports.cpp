// TEST FIXTURE, NOT AN INTERPRETER. python310.dll for the launcher's Windows end-to-end tests:
// each function of the launcher's binding list, as CPython 3.10 behaves where the launcher can
// see it, running only the "# stand-in:" lines of a Landmark_detect fixture. Misuse that would
// crash CPython is reported on standard error as "stand-in: ...".
#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>

#include "standin.h"

namespace si = standin;

PyObject* PyExc_SystemExit = &si::builtins().system_exit;
PyObject* PyExc_AttributeError = &si::builtins().attribute_error;
// Written by the pre-configuration and the configuration, read by the path calculation.
int Py_IgnoreEnvironmentFlag = 0;

namespace {

PyObject* RaiseNull() {
  si::Raise(&si::builtins().system_error, L"null argument to internal routine");
  return nullptr;
}

}  // namespace

// Start-up and shutdown -------------------------------------------------------------------------

void PyPreConfig_InitPythonConfig(PythonPreConfig* config) { si::InitPreConfig(config); }

InterpreterStatus Py_PreInitialize(const PythonPreConfig* config) {
  return si::PreInitialize(config);
}

void PyConfig_InitPythonConfig(PythonConfig* config) { si::InitConfig(config); }

InterpreterStatus PyConfig_SetString(PythonConfig* config, wchar_t** field, const wchar_t* text) {
  return si::SetConfigString(config, field, text);
}

InterpreterStatus PyConfig_Read(PythonConfig* config) { return si::ReadConfig(config); }

InterpreterStatus PyWideStringList_Append(WideStringList* list, const wchar_t* item) {
  return si::AppendToList(list, item);
}

InterpreterStatus Py_InitializeFromConfig(const PythonConfig* config) {
  return si::Initialize(config);
}

int PyStatus_Exception(InterpreterStatus status) { return status.type != 0; }

void PyConfig_Clear(PythonConfig* config) { si::ClearConfig(config); }

int Py_FinalizeEx(void) { return si::Finalize(true); }

PyThreadState* PyGILState_GetThisThreadState(void) { return si::ThisThreadState(); }

// Modules, attributes, calls --------------------------------------------------------------------

PyObject* PyImport_ImportModule(const char* name) { return si::ImportModule(name); }

PyObject* PyObject_GetAttrString(PyObject* object, const char* name) {
  if (object == nullptr || name == nullptr || !si::Usable(object, "PyObject_GetAttrString")) {
    return RaiseNull();
  }
  const std::string_view attribute(name);
  if (object->kind == si::Kind::kModule) {
    return si::ModuleAttribute(object, name);
  }
  if (object->kind == si::Kind::kStream && attribute == "flush") {
    PyObject* method = si::NewObject(&si::builtins().method_type, si::Kind::kMethod);
    method->text = L"flush";
    method->items.push_back(si::NewRef(object));
    return method;
  }
  if (attribute == "code" && si::IsInstance(object, &si::builtins().system_exit)) {
    return si::SystemExitCode(object);
  }
  si::Raise(
      &si::builtins().attribute_error,
      L"'" + si::TypeName(object) + L"' object has no attribute '" + si::FromUtf8(name) + L"'");
  return nullptr;
}

int PyCallable_Check(PyObject* object) {
  if (object == nullptr || !si::Usable(object, "PyCallable_Check")) {
    return 0;
  }
  return object->kind == si::Kind::kFunction || object->kind == si::Kind::kMethod ||
         object->kind == si::Kind::kType;
}

PyObject* PyObject_CallObject(PyObject* callable, PyObject* arguments) {
  if (callable == nullptr || !si::Usable(callable, "PyObject_CallObject") ||
      !si::Usable(arguments, "PyObject_CallObject")) {
    return RaiseNull();
  }
  if (arguments != nullptr && arguments->kind != si::Kind::kTuple) {
    si::Raise(&si::builtins().type_error, L"argument list must be a tuple");
    return nullptr;
  }
  if (si::State().error_type != nullptr) {
    si::Complain("PyObject_CallObject was called with an error pending");
  }
  const size_t count = arguments == nullptr ? 0 : arguments->items.size();
  switch (callable->kind) {
    case si::Kind::kFunction:
      return si::CallFunction(callable, arguments);
    case si::Kind::kMethod:
      if (callable->text == L"excepthook") {
        // sys.excepthook's own, sys_excepthook_impl: PyErr_Display of its three arguments.
        if (count != 3) {
          si::Raise(&si::builtins().type_error,
                    L"excepthook expected 3 arguments, got " + std::to_wstring(count));
          return nullptr;
        }
        si::DisplayError(arguments->items[0], arguments->items[1], arguments->items[2]);
        return si::NewRef(si::None());
      }
      if (count != 0) {
        si::Raise(&si::builtins().type_error,
                  L"flush() takes no arguments (" + std::to_wstring(count) + L" given)");
        return nullptr;
      }
      return si::FlushStream(callable->items[0]) ? si::NewRef(si::None()) : nullptr;
    case si::Kind::kType:
      si::Complain("calling a type is beyond the stand-in");
      si::RaiseBadCall("PyObject_CallObject");
      return nullptr;
    default:
      si::Raise(&si::builtins().type_error,
                L"'" + si::TypeName(callable) + L"' object is not callable");
      return nullptr;
  }
}

// The version line sys.version shows, for the stand-in as itself.
const char* Py_GetVersion(void) { return "3.10.0 (stand-in, not an interpreter)"; }

int Py_IsNone(PyObject* object) { return object == si::None() ? 1 : 0; }

PyObject* PyObject_Type(PyObject* object) {
  if (object == nullptr || !si::Usable(object, "PyObject_Type")) {
    return RaiseNull();
  }
  return si::NewRef(object->type);
}

unsigned long PyType_GetFlags(PyObject* type) {
  if (type == nullptr || type->kind != si::Kind::kType) {
    si::Complain("PyType_GetFlags was given " +
                 (type == nullptr ? std::string("NULL")
                                  : "a " + si::ToUtf8(si::TypeName(type)) + ", not a type"));
    return 0;
  }
  return type->flags;
}

// Values ----------------------------------------------------------------------------------------

PyObject* PyTuple_New(PySsize size) {
  if (size < 0) {
    si::RaiseBadCall("PyTuple_New");
    return nullptr;
  }
  return si::NewTuple(size);
}

// As CPython's, the tuple must be brand new (nobody else holds it yet), and the item's reference
// is taken even when the call fails.
int PyTuple_SetItem(PyObject* tuple, PySsize index, PyObject* item) {
  if (tuple == nullptr || tuple->kind != si::Kind::kTuple || tuple->refs != 1) {
    si::DecRef(item);
    si::RaiseBadCall("PyTuple_SetItem");
    return -1;
  }
  if (index < 0 || static_cast<size_t>(index) >= tuple->items.size()) {
    si::DecRef(item);
    si::Raise(&si::builtins().index_error, L"tuple assignment index out of range");
    return -1;
  }
  si::DecRef(std::exchange(tuple->items[static_cast<size_t>(index)], item));
  return 0;
}

PyObject* PyUnicode_FromWideChar(const wchar_t* text, PySsize length) {
  if (text == nullptr && length != 0) {
    si::RaiseBadCall("PyUnicode_FromWideChar");
    return nullptr;
  }
  if (length == -1) {
    length = static_cast<PySsize>(std::wcslen(text));
  }
  if (length < 0) {
    si::RaiseBadCall("PyUnicode_FromWideChar");
    return nullptr;
  }
  return si::NewStr(length == 0 ? std::wstring() : std::wstring(text, static_cast<size_t>(length)));
}

// Kind 2 (UCS-2, which is the stand-in's wchar_t) and 4 (UCS-4, as pairs where above U+FFFF).
PyObject* PyUnicode_FromKindAndData(int kind, const void* buffer, PySsize size) {
  if ((buffer == nullptr && size != 0) || size < 0 || (kind != 2 && kind != 4)) {
    si::RaiseBadCall("PyUnicode_FromKindAndData");
    return nullptr;
  }
  std::wstring text;
  for (PySsize i = 0; i < size; ++i) {
    if (kind == 2) {
      text += static_cast<const wchar_t*>(buffer)[i];
      continue;
    }
    const char32_t code = static_cast<const char32_t*>(buffer)[i];
    if (code >= 0x10000) {
      text += static_cast<wchar_t>(0xd800 + ((code - 0x10000) >> 10));
      text += static_cast<wchar_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
    } else {
      text += static_cast<wchar_t>(code);
    }
  }
  return si::NewStr(text);
}

// A copy the caller frees with PyMem_Free, its length stored; a str only, as the real one
// raises TypeError for anything else.
wchar_t* PyUnicode_AsWideCharString(PyObject* text, PySsize* length) {
  if (text == nullptr || !si::Usable(text, "PyUnicode_AsWideCharString")) {
    si::RaiseBadCall("PyUnicode_AsWideCharString");
    return nullptr;
  }
  if (text->kind != si::Kind::kStr) {
    si::Raise(&si::builtins().type_error, L"expected str, got " + si::TypeName(text));
    return nullptr;
  }
  auto* copy = static_cast<wchar_t*>(std::malloc((text->text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) {
    return nullptr;
  }
  std::wmemcpy(copy, text->text.c_str(), text->text.size() + 1);
  if (length != nullptr) {
    *length = static_cast<PySsize>(text->text.size());
  }
  return copy;
}

void PyMem_Free(void* memory) { std::free(memory); }

// A C long is 32 bits on Windows: a larger int is an OverflowError.
long PyLong_AsLong(PyObject* object) {
  if (object == nullptr || !si::Usable(object, "PyLong_AsLong")) {
    si::RaiseBadCall("PyLong_AsLong");
    return -1;
  }
  if (!si::IsIntLike(object)) {
    si::Raise(&si::builtins().type_error,
              L"'" + si::TypeName(object) + L"' object cannot be interpreted as an integer");
    return -1;
  }
  long value = 0;
  if (!si::ToLong(object, &value)) {
    si::Raise(&si::builtins().overflow_error, L"Python int too large to convert to C long");
    return -1;
  }
  return value;
}

// sys and its streams ---------------------------------------------------------------------------

PyObject* PySys_GetObject(const char* name) {
  return name != nullptr ? si::State().sys.Get(name) : nullptr;
}

int PySys_SetObject(const char* name, PyObject* value) {
  if (name == nullptr) {
    si::RaiseBadCall("PySys_SetObject");
    return -1;
  }
  if (value == nullptr) {
    si::State().sys.Erase(name);
  } else {
    si::State().sys.Set(name, si::NewRef(value));
  }
  return 0;
}

// file.write(str(object)) with Py_PRINT_RAW, file.write(repr(object)) without.
int PyFile_WriteObject(PyObject* object, PyObject* file, int flags) {
  if (file == nullptr) {
    si::Raise(&si::builtins().type_error, L"writeobject with NULL file");
    return -1;
  }
  if (!si::Usable(object, "PyFile_WriteObject")) {
    RaiseNull();
    return -1;
  }
  if (object == nullptr) {
    return si::WriteText(file, L"<NULL>") ? 0 : -1;  // str() and repr() of NULL
  }
  const bool raw = (flags & PY_PRINT_RAW) != 0;
  return si::WriteText(file, raw ? si::Str(object) : si::Repr(object)) ? 0 : -1;
}

// Only the empty format, which builds None, is within the stand-in.
PyObject* Py_BuildValue(const char* format, ...) {
  if (format == nullptr || *format != '\0') {
    si::Complain(std::string("Py_BuildValue format \"") + (format != nullptr ? format : "NULL") +
                 "\" is beyond the stand-in");
    si::RaiseBadCall("Py_BuildValue");
    return nullptr;
  }
  return si::NewRef(si::None());
}

// Nothing is written while an error is pending.
int PyFile_WriteString(const char* text, PyObject* file) {
  if (file == nullptr) {
    if (si::State().error_type == nullptr) {
      si::Raise(&si::builtins().system_error, L"null file for PyFile_WriteString");
    }
    return -1;
  }
  if (si::State().error_type != nullptr) {
    return -1;
  }
  return si::WriteText(file, si::FromUtf8(text)) ? 0 : -1;
}

// Errors and references -------------------------------------------------------------------------

void PyErr_Print(void) { si::PrintError(); }

void PyErr_Display(PyObject* type, PyObject* value, PyObject* traceback) {
  if (value == nullptr || !si::Usable(value, "PyErr_Display")) {
    si::Complain("PyErr_Display was given no value, which CPython dereferences");
    return;
  }
  si::DisplayError(type, value, traceback);
}

PyObject* PyErr_Occurred(void) { return si::State().error_type; }

void PyErr_Clear(void) { si::ClearError(); }

int PyErr_ExceptionMatches(PyObject* type) {
  const PyObject* pending = si::State().error_type;
  if (pending == nullptr || type == nullptr) {
    return 0;
  }
  return si::IsSubtype(pending, type) ? 1 : 0;
}

void PyErr_Fetch(PyObject** type, PyObject** value, PyObject** traceback) {
  si::TakeError(type, value, traceback);
}

void PyErr_NormalizeException(PyObject** type, PyObject** value, PyObject** traceback) {
  si::NormalizeError(type, value, traceback);
}

void PyErr_Restore(PyObject* type, PyObject* value, PyObject* traceback) {
  si::RestoreError(type, value, traceback);
}

// BaseException_set_tb: a traceback or None (which clears it); anything else is a TypeError.
int PyException_SetTraceback(PyObject* exception, PyObject* traceback) {
  if (exception == nullptr || exception->kind != si::Kind::kException ||
      !si::Usable(exception, "PyException_SetTraceback")) {
    si::Complain("PyException_SetTraceback was given something other than an exception");
    si::RaiseBadCall("PyException_SetTraceback");
    return -1;
  }
  if (traceback == nullptr) {
    si::Raise(&si::builtins().type_error, L"__traceback__ may not be deleted");
    return -1;
  }
  if (traceback != si::None() && traceback->kind != si::Kind::kTraceback) {
    si::Raise(&si::builtins().type_error, L"__traceback__ must be a traceback or None");
    return -1;
  }
  PyObject* held = traceback == si::None() ? nullptr : si::NewRef(traceback);
  si::DecRef(std::exchange(exception->traceback, held));
  return 0;
}

void Py_IncRef(PyObject* object) { si::IncRef(object); }

void Py_DecRef(PyObject* object) { si::DecRef(object); }
