#include "interpreter/pending_error.h"

#include "interpreter/py_ref.h"

namespace {

// The status a SystemExit carries, as the interpreter itself reads it: its code None or absent
// is 0, an int is that int, anything else is written to sys.stderr and gives 1.
int SystemExitStatus(const PythonApi& api, PyObject* value) {
  if (value == nullptr || value == PyNone(api)) {
    return 0;
  }
  const PyRef attribute(api, HasTypeFlag(api, value, PY_TPFLAGS_BASE_EXC_SUBCLASS)
                                 ? api.PyObject_GetAttrString(value, "code")
                                 : nullptr);
  PyObject* code = attribute.get() != nullptr ? attribute.get() : value;
  if (code == PyNone(api)) {
    return 0;
  }
  if (HasTypeFlag(api, code, PY_TPFLAGS_LONG_SUBCLASS)) {
    return static_cast<int>(api.PyLong_AsLong(code));
  }
  api.PyErr_Clear();
  PyObject* stream = api.PySys_GetObject("stderr");
  if (stream != nullptr && stream != PyNone(api)) {
    (void)api.PyFile_WriteObject(code, stream, PY_PRINT_RAW);
    (void)api.PyFile_WriteString("\n", stream);
  }
  return 1;
}

}  // namespace

void PrintPendingError(const PythonApi& api) {
  if (api.PyErr_ExceptionMatches(*api.PyExc_SystemExit) == 0) {
    api.PyErr_Print();
    return;
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  api.PyErr_Fetch(&type, &value, &traceback);
  api.PyErr_NormalizeException(&type, &value, &traceback);
  const int status = SystemExitStatus(api, value);
  // Released before the interpreter stops, so that the exception's finalizers still run.
  api.PyErr_Restore(type, value, traceback);
  api.PyErr_Clear();
  api.Py_Exit(status);
}
