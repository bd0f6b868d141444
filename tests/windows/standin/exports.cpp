// TEST FIXTURE, NOT AN INTERPRETER. python310.dll for the launcher's Windows end-to-end tests:
// where the launcher can see it, it behaves as CPython 3.10 on Windows does, and it runs only
// the "# stand-in:" lines of a Landmark_detect fixture. Each export checks its arguments as
// CPython does; misuse CPython would crash on is reported on stderr as "stand-in: ...".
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

PyObject* NoAttribute(const PyObject* object, const char* name) {
  si::Raise(
      &si::builtins().attribute_error,
      L"'" + si::TypeName(object) + L"' object has no attribute '" + si::FromUtf8(name) + L"'");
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

void Py_SetPythonHome(const wchar_t* home) {
  if (home != nullptr) {
    si::State().home = home;
  }
}

void _PyConfig_InitCompatConfig(void* config) {
  if (config != nullptr) {
    si::MarkConfig(config);
  }
}

PyStatus Py_InitializeFromConfig(const void* config) { return si::Initialize(config); }

int PyStatus_Exception(PyStatus status) { return status._type != 0; }

int Py_FinalizeEx(void) { return si::Finalize(true); }

void Py_Exit(int status) { si::Exit(status); }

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
  if (object == nullptr || name == nullptr) {
    return RaiseNull();
  }
  if (!si::Usable(object, "PyObject_GetAttrString")) {
    return RaiseNull();
  }
  const std::string_view attribute(name);
  switch (object->kind) {
    case si::Kind::kModule:
      return si::ModuleAttribute(object, name);
    case si::Kind::kStream:
      if (attribute == "flush") {
        PyObject* method = si::NewObject(&si::builtins().method_type, si::Kind::kMethod);
        method->text = L"flush";
        method->items.push_back(si::NewRef(object));
        return method;
      }
      break;
    case si::Kind::kException:
      if (attribute == "args") {
        PyObject* args = si::NewTuple(0);
        for (PyObject* arg : object->items) {
          args->items.push_back(si::NewRef(arg));
        }
        return args;
      }
      if (attribute == "code" && si::IsInstance(object, &si::builtins().system_exit)) {
        return si::ExceptionCode(object);
      }
      break;
    default:
      break;
  }
  return NoAttribute(object, name);
}

int PyCallable_Check(PyObject* object) {
  if (object == nullptr || !si::Usable(object, "PyCallable_Check")) {
    return 0;
  }
  return object->kind == si::Kind::kFunction || object->kind == si::Kind::kMethod ||
         object->kind == si::Kind::kType;
}

PyObject* PyObject_CallObject(PyObject* callable, PyObject* args) {
  if (callable == nullptr) {
    return RaiseNull();
  }
  if (!si::Usable(callable, "PyObject_CallObject") || !si::Usable(args, "PyObject_CallObject")) {
    return RaiseNull();
  }
  if (args != nullptr && args->kind != si::Kind::kTuple) {
    si::Raise(&si::builtins().type_error, L"argument list must be a tuple");
    return nullptr;
  }
  if (si::State().error_type != nullptr) {
    si::Complain("PyObject_CallObject was called with an error pending");
  }
  const size_t count = args == nullptr ? 0 : args->items.size();
  switch (callable->kind) {
    case si::Kind::kFunction:
      return si::CallMain(callable, args);
    case si::Kind::kMethod:
      if (count != 0) {
        si::Raise(&si::builtins().type_error, callable->text + L"() takes no arguments (" +
                                                  std::to_wstring(count) + L" given)");
        return nullptr;
      }
      return si::NewRef(si::None());  // writes are unbuffered, so flush has nothing to do
    case si::Kind::kType:
      if (si::IsExceptionType(callable)) {
        std::vector<PyObject*> copies;
        for (PyObject* item : args != nullptr ? args->items : std::vector<PyObject*>{}) {
          copies.push_back(si::NewRef(item));
        }
        return si::NewException(callable, std::move(copies));
      }
      si::Raise(&si::builtins().type_error, L"cannot create '" + callable->text + L"' instances");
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

PyObject* PyTuple_New(Py_ssize_t size) {
  if (size < 0) {
    si::RaiseBadCall("PyTuple_New");
    return nullptr;
  }
  return si::NewTuple(size);
}

int PyTuple_SetItem(PyObject* tuple, Py_ssize_t index, PyObject* item) {
  // As CPython's, the tuple must be brand new: nobody else may hold it yet.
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

PyObject* PyUnicode_FromWideChar(const wchar_t* text, Py_ssize_t size) {
  if (text == nullptr && size != 0) {
    si::RaiseBadCall("PyUnicode_FromWideChar");
    return nullptr;
  }
  if (size == -1) {
    size = static_cast<Py_ssize_t>(std::wcslen(text));
  }
  if (size < 0) {
    si::RaiseBadCall("PyUnicode_FromWideChar");
    return nullptr;
  }
  return si::NewStr(size == 0 ? std::wstring() : std::wstring(text, static_cast<size_t>(size)));
}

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

Py_ssize_t PyList_Size(PyObject* list) {
  if (!IsList(list)) {
    si::RaiseBadCall("PyList_Size");
    return -1;
  }
  return static_cast<Py_ssize_t>(list->items.size());
}

PyObject* PyList_GetItem(PyObject* list, Py_ssize_t index) {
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

int PyList_Insert(PyObject* list, Py_ssize_t index, PyObject* item) {
  if (!IsList(list) || item == nullptr || !si::Usable(item, "PyList_Insert")) {
    si::RaiseBadCall("PyList_Insert");
    return -1;
  }
  const auto size = static_cast<Py_ssize_t>(list->items.size());
  if (index < 0) {
    index = std::max<Py_ssize_t>(index + size, 0);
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

int PyFile_WriteObject(PyObject* object, PyObject* file, int flags) {
  if (file == nullptr) {
    si::Raise(&si::builtins().type_error, L"writeobject with NULL file");
    return -1;
  }
  if (object == nullptr) {
    return si::WriteText(file, L"<NULL>") ? 0 : -1;
  }
  return si::WriteToFile(file, object, (flags & 1) != 0) ? 0 : -1;
}

int PyFile_WriteString(const char* text, PyObject* file) {
  if (file == nullptr) {
    if (si::State().error_type == nullptr) {
      si::Raise(&si::builtins().system_error, L"null file for PyFile_WriteString");
    }
    return -1;
  }
  if (si::State().error_type != nullptr) {
    return -1;  // CPython writes nothing while an error is pending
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
  if (type->kind == si::Kind::kTuple) {
    for (const PyObject* candidate : type->items) {
      if (candidate != nullptr && si::IsSubtype(pending, candidate)) {
        return 1;
      }
    }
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

void Py_IncRef(PyObject* object) { si::IncRef(object); }

void Py_DecRef(PyObject* object) { si::DecRef(object); }

// The compat configuration holds nothing the stand-in allocated.
void PyConfig_Clear(void* /*config*/) {}
