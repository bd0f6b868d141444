// TEST FIXTURE, NOT AN INTERPRETER. python310.dll for the launcher's Windows end-to-end tests:
// each function of the launcher's binding list, as CPython 3.10 behaves where the launcher can
// see it, running only the "# stand-in:" lines of a Landmark_detect fixture. Misuse that would
// crash CPython is reported on standard error as "stand-in: ...".
#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

#include "standin.h"

namespace si = standin;

int Py_UTF8Mode = 0;
PyObject* PyExc_SystemExit = &si::builtins().system_exit;

namespace {

PyObject* RaiseNull() {
  si::Raise(&si::builtins().system_error, L"null argument to internal routine");
  return nullptr;
}

std::u32string CodePoints(const std::wstring& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xd800 && code < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
        text[i + 1] < 0xe000) {
      code = 0x10000 + ((code - 0xd800) << 10) + (text[i + 1] - 0xdc00);
      ++i;
    }
    out += code;
  }
  return out;
}

bool IsList(const PyObject* object) { return object != nullptr && object->kind == si::Kind::kList; }

}  // namespace

// Start-up and shutdown -------------------------------------------------------------------------

// Py_SetPythonHome keeps a copy of the string; NULL changes nothing.
void Py_SetPythonHome(const wchar_t* home) {
  if (home != nullptr) {
    si::State().home = home;
  }
}

void _PyConfig_InitCompatConfig(PyConfigStorage* config) { si::InitConfig(config); }

InterpreterStatus Py_InitializeFromConfig(const PyConfigStorage* config) {
  return si::Initialize(config);
}

int PyStatus_Exception(InterpreterStatus status) { return status.type != 0; }

void PyConfig_Clear(PyConfigStorage* config) { si::ClearConfig(config); }

int Py_FinalizeEx(void) { return si::Finalize(true); }

void Py_Exit(int status) { si::Exit(status); }

// Py_GetPath computes the path configuration when nothing has yet.
wchar_t* Py_GetPath(void) {
  si::Interpreter& state = si::State();
  if (!state.initialized) {
    state.search_path = si::ComputeSearchPath();
  }
  return state.search_path.data();
}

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
      return si::CallMain(callable, arguments);
    case si::Kind::kMethod:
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

// By code point, as str compares.
int PyUnicode_Compare(PyObject* left, PyObject* right) {
  if (left == nullptr || right == nullptr || left->kind != si::Kind::kStr ||
      right->kind != si::Kind::kStr) {
    si::Raise(&si::builtins().type_error,
              L"Can't compare " + (left != nullptr ? si::TypeName(left) : L"NULL") + L" and " +
                  (right != nullptr ? si::TypeName(right) : L"NULL"));
    return -1;
  }
  const int order = CodePoints(left->text).compare(CodePoints(right->text));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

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

PySsize PyList_Size(PyObject* list) {
  if (!IsList(list)) {
    si::RaiseBadCall("PyList_Size");
    return -1;
  }
  return static_cast<PySsize>(list->items.size());
}

PyObject* PyList_GetItem(PyObject* list, PySsize index) {
  if (!IsList(list)) {
    si::RaiseBadCall("PyList_GetItem");
    return nullptr;
  }
  if (index < 0 || static_cast<size_t>(index) >= list->items.size()) {
    si::Raise(&si::builtins().index_error, L"list index out of range");
    return nullptr;
  }
  return list->items[static_cast<size_t>(index)];
}

int PyList_Insert(PyObject* list, PySsize index, PyObject* item) {
  if (!IsList(list) || item == nullptr || !si::Usable(item, "PyList_Insert")) {
    si::RaiseBadCall("PyList_Insert");
    return -1;
  }
  const auto size = static_cast<PySsize>(list->items.size());
  if (index < 0) {
    index = std::max<PySsize>(index + size, 0);
  }
  index = std::min(index, size);
  list->items.insert(list->items.begin() + index, si::NewRef(item));
  return 0;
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

void Py_DecRef(PyObject* object) { si::DecRef(object); }
