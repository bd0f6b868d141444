#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "interpreter/script_invocation.h"

#include <algorithm>
#include <utility>

#include "interpreter/script_contract.h"
#include "launcher/console_report.h"

namespace {

constexpr std::wstring_view IMPORT_FAILED_MESSAGE = L"] 모듈 임포트 실패";
constexpr std::wstring_view ENTRY_MISSING_MESSAGE = L"] main() 함수 없음";
// An out-of-range int gives this, as a failed conversion of a 32-bit C long does.
constexpr OutcomeCode OUTCOME_OUT_OF_RANGE = -1;

// Owns one new reference and releases it when it goes out of scope.
class PyRef {
 public:
  explicit PyRef(PyObject* object) : object_(object) {}
  ~PyRef() { Py_XDECREF(object_); }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;

  PyObject* get() const { return object_; }
  // Hands the reference to a call that takes it over, such as PyTuple_SetItem.
  PyObject* release() { return std::exchange(object_, nullptr); }

 private:
  PyObject* object_;
};

// Py_Finalize runs on every way out once Py_Initialize has run, an unwinding exception included.
class RunningInterpreter {
 public:
  RunningInterpreter() { Py_Initialize(); }
  ~RunningInterpreter() { Py_Finalize(); }
  RunningInterpreter(const RunningInterpreter&) = delete;
  RunningInterpreter& operator=(const RunningInterpreter&) = delete;
};

PyObject* NewStr(const std::wstring& text) {
  return PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// What the script printed so far comes out before the launcher's own line.
void FlushInterpreterStdout() {
  PyObject* stream = PySys_GetObject("stdout");
  if (stream != nullptr && stream != Py_None) {
    PyRef flushed(PyObject_CallMethod(stream, "flush", nullptr));
  }
  PyErr_Clear();
}

// Where the default module search lacks the executable's folder, it goes right after the
// computed standard-library entries, ahead of what site added, as on Windows.
void AddExecutableFolderToModuleSearch(const std::wstring& exeDirectory, wchar_t separator) {
  PyObject* path = PySys_GetObject("path");
  if (path == nullptr || !PyList_Check(path)) {
    return;
  }
  const std::wstring computed(Py_GetPath());
  const auto computedEntries =
      static_cast<Py_ssize_t>(std::count(computed.begin(), computed.end(), separator) + 1);
  // An empty folder would put the working directory on the search; the script lies in "/".
  PyRef folder(NewStr(exeDirectory.empty() ? std::wstring(L"/") : exeDirectory));
  if (folder.get() != nullptr) {
    (void)PyList_Insert(path, std::min(computedEntries, PyList_GET_SIZE(path)), folder.get());
  }
  PyErr_Clear();
}

OutcomeCode OutcomeOfResult(PyObject* result) {
  if (!PyLong_Check(result)) {
    return OUTCOME_UNEXPECTED;
  }
  const long value = PyLong_AsLong(result);
  if (value == -1 && PyErr_Occurred() != nullptr) {
    // Left pending, the overflow would be printed during the interpreter's shutdown.
    PyErr_Clear();
    return OUTCOME_OUT_OF_RANGE;
  }
  return std::in_range<OutcomeCode>(value) ? static_cast<OutcomeCode>(value) : OUTCOME_OUT_OF_RANGE;
}

OutcomeCode CallEntry(PyObject* entry, const std::wstring& dicomDirectory,
                      const std::wstring& exeDirectory) {
  PyRef tuple(PyTuple_New(2));
  PyRef first(NewStr(dicomDirectory));
  PyRef second(NewStr(exeDirectory));
  if (tuple.get() == nullptr || first.get() == nullptr || second.get() == nullptr) {
    // Out of interpreter memory before the call: reported like a call that raised.
    PyErr_Print();
    return OUTCOME_UNEXPECTED;
  }
  (void)PyTuple_SetItem(tuple.get(), 0, first.release());
  (void)PyTuple_SetItem(tuple.get(), 1, second.release());

  PyRef result(PyObject_CallObject(entry, tuple.get()));
  if (result.get() == nullptr) {
    PyErr_Print();
    return OUTCOME_UNEXPECTED;
  }
  return OutcomeOfResult(result.get());
}

OutcomeCode ImportAndCall(const std::wstring& dicomDirectory, const std::wstring& exeDirectory,
                          PlatformOps& ops) {
  PyRef module(PyImport_ImportModule(SCRIPT_MODULE_NAME));
  if (module.get() == nullptr) {
    PyErr_Print();
    FlushInterpreterStdout();
    WriteErrorLine(ops, OUTCOME_IMPORT_FAILED, IMPORT_FAILED_MESSAGE);
    return OUTCOME_IMPORT_FAILED;
  }
  PyRef entry(PyObject_GetAttrString(module.get(), SCRIPT_ENTRY_NAME));
  if (entry.get() == nullptr || PyCallable_Check(entry.get()) == 0) {
    // Left pending, the AttributeError would be printed during the interpreter's shutdown.
    PyErr_Clear();
    FlushInterpreterStdout();
    WriteErrorLine(ops, OUTCOME_ENTRY_MISSING, ENTRY_MISSING_MESSAGE);
    return OUTCOME_ENTRY_MISSING;
  }
  return CallEntry(entry.get(), dicomDirectory, exeDirectory);
}

}  // namespace

OutcomeCode RunDetectionScript(const std::wstring& envRoot, const std::wstring& dicomDirectory,
                               const std::wstring& exeDirectory, PlatformOps& ops) {
  // The interpreter only keeps the pointer; envRoot outlives Py_Finalize.
  Py_SetPythonHome(envRoot.c_str());
  ops.PutEnvironmentAssignment(INTERPRETER_IO_ENCODING);
  const InterpreterHostNeeds needs = ops.InterpreterHostNeedsOfPlatform();
  if (needs.utf8Mode) {
    Py_UTF8Mode = 1;
  }
  const RunningInterpreter interpreter;
  if (needs.executableFolderOnModuleSearch) {
    AddExecutableFolderToModuleSearch(exeDirectory, ops.PathListStyleOfPlatform().separator);
  }
  return ImportAndCall(dicomDirectory, exeDirectory, ops);
}
