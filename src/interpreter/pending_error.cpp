#include "interpreter/pending_error.h"

#include "interpreter/py_ref.h"

namespace {

// The pending exception, taken out of the interpreter and normalized, its traceback attached;
// released when it goes out of scope.
class TakenError {
 public:
  explicit TakenError(const PythonApi& api) : TakenError(api, FetchNormalized(api)) {}

  PyObject* Type() const { return type_.get(); }
  PyObject* Value() const { return value_.get(); }
  PyObject* Traceback() const { return traceback_.get(); }

  // Put back as the pending error and cleared, so that its finalizers run while the interpreter
  // still does, as CPython's own exit handling does it.
  void Discard() {
    api_.PyErr_Restore(type_.release(), value_.release(), traceback_.release());
    api_.PyErr_Clear();
  }

 private:
  struct Fetched {
    PyObject* type;
    PyObject* value;
    PyObject* traceback;
  };

  static Fetched FetchNormalized(const PythonApi& api) {
    Fetched error{nullptr, nullptr, nullptr};
    api.PyErr_Fetch(&error.type, &error.value, &error.traceback);
    api.PyErr_NormalizeException(&error.type, &error.value, &error.traceback);
    if (error.value != nullptr && error.traceback != nullptr) {
      (void)api.PyException_SetTraceback(error.value, error.traceback);
    }
    return error;
  }

  TakenError(const PythonApi& api, Fetched error)
      : api_(api),
        type_(api, error.type),
        value_(api, error.value),
        traceback_(api, error.traceback) {}

  const PythonApi& api_;
  PyRef type_;
  PyRef value_;
  PyRef traceback_;
};

// The status a SystemExit carries, as the interpreter itself reads it: its code None or absent
// is 0, an int is that int, anything else is written to sys.stderr and gives 1.
int SystemExitStatus(const PythonApi& api, PyObject* value) {
  if (value == nullptr || IsNone(api, value)) {
    return 0;
  }
  const PyRef attribute(api, HasTypeFlag(api, value, PY_TPFLAGS_BASE_EXC_SUBCLASS)
                                 ? api.PyObject_GetAttrString(value, "code")
                                 : nullptr);
  PyObject* code = attribute.get() != nullptr ? attribute.get() : value;
  if (IsNone(api, code)) {
    return 0;
  }
  if (HasTypeFlag(api, code, PY_TPFLAGS_LONG_SUBCLASS)) {
    const auto status = static_cast<int>(api.PyLong_AsLong(code));
    api.PyErr_Clear();
    return status;
  }
  api.PyErr_Clear();
  if (PyObject* stream = SysStream(api, "stderr")) {
    (void)api.PyFile_WriteObject(code, stream, PY_PRINT_RAW);
    (void)api.PyFile_WriteString("\n", stream);
  }
  api.PyErr_Clear();
  return 1;
}

int TakeSystemExit(const PythonApi& api) {
  TakenError error(api);
  const int status = SystemExitStatus(api, error.Value());
  error.Discard();
  return status;
}

// PyObject_CallObject's arguments hold their own references.
PyRef NewTriple(const PythonApi& api, PyObject* first, PyObject* second, PyObject* third) {
  PyRef tuple(api, api.PyTuple_New(3));
  if (tuple.get() == nullptr) {
    return tuple;
  }
  PySsize index = 0;
  for (PyObject* item : {first, second, third}) {
    // An exception raised from C code may carry no traceback: the hook is handed None then.
    PyObject* held = item;
    if (held != nullptr) {
      api.Py_IncRef(held);
    } else {
      held = api.Py_BuildValue("");
    }
    if (held == nullptr) {
      return PyRef(api, nullptr);
    }
    (void)api.PyTuple_SetItem(tuple.get(), index++, held);
  }
  return tuple;
}

void WriteToStandardError(const PythonApi& api, const char* text) {
  if (PyObject* stream = SysStream(api, "stderr")) {
    (void)api.PyFile_WriteString(text, stream);
  }
}

}  // namespace

std::optional<int> ReportPendingError(const PythonApi& api) {
  if (api.PyErr_ExceptionMatches(*api.PyExc_SystemExit) != 0) {
    return TakeSystemExit(api);
  }
  PyObject* hook = api.PySys_GetObject("excepthook");
  if (hook == nullptr || hook == api.PySys_GetObject("__excepthook__")) {
    // The interpreter's own hook only prints.
    IntoInterpreter([&] { api.PyErr_Print(); });
    return std::nullopt;
  }
  // The script's hook, called as PyErr_Print calls it, except that a SystemExit it raises ends
  // the run as one raised anywhere else does.
  TakenError error(api);
  (void)api.PySys_SetObject("last_type", error.Type());
  (void)api.PySys_SetObject("last_value", error.Value());
  (void)api.PySys_SetObject("last_traceback", error.Traceback());
  api.PyErr_Clear();
  const PyRef arguments = NewTriple(api, error.Type(), error.Value(), error.Traceback());
  const PyRef result(api, arguments.get() != nullptr ? IntoInterpreter([&] {
                       return api.PyObject_CallObject(hook, arguments.get());
                     })
                                                     : nullptr);
  if (result.get() != nullptr) {
    error.Discard();
    return std::nullopt;
  }
  if (api.PyErr_ExceptionMatches(*api.PyExc_SystemExit) != 0) {
    const int status = TakeSystemExit(api);
    error.Discard();
    return status;
  }
  WriteToStandardError(api, "Error in sys.excepthook:\n");
  DisplayPendingError(api);
  WriteToStandardError(api, "\nOriginal exception was:\n");
  IntoInterpreter([&] { api.PyErr_Display(error.Type(), error.Value(), error.Traceback()); });
  error.Discard();
  return std::nullopt;
}

void DisplayPendingError(const PythonApi& api) {
  TakenError error(api);
  if (PyObject* stream = SysStream(api, "stderr")) {
    IntoInterpreter([&] { api.PyErr_Display(error.Type(), error.Value(), error.Traceback()); });
    FlushStream(api, stream);
  }
  error.Discard();
}
