#include "interpreter/script_invocation.h"

#include <memory>
#include <optional>
#include <utility>

#include "common/console_lines.h"
#include "common/script_contract.h"
#include "interpreter/interpreter_layout.h"
#include "interpreter/interpreter_library.h"
#include "interpreter/module_search.h"
#include "interpreter/pending_error.h"
#include "interpreter/py_ref.h"
#include "interpreter/running_interpreter.h"

namespace {

constexpr const wchar_t* IO_ENCODING_VARIABLE = L"PYTHONIOENCODING";
// Child interpreters find their own home beside their executable; one the caller left here would
// send them to another environment.
constexpr const wchar_t* CHILD_HOME_VARIABLE = L"PYTHONHOME";

// What the script printed so far comes out before a traceback and the launcher's own line, as
// it would on a console, also when the script put None or another stream over sys.stdout; the
// console flushes the C runtime's buffer next. An error pending meanwhile stays pending: the
// flush runs Python code, which must not see it.
void FlushScriptOutput(const PythonApi& api) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  api.PyErr_Fetch(&type, &value, &traceback);
  for (const char* name : {"stdout", "__stdout__"}) {
    PyObject* stream = api.PySys_GetObject(name);
    if (stream == nullptr || stream == PyNone(api)) {
      continue;
    }
    const PyRef flush(api, api.PyObject_GetAttrString(stream, "flush"));
    if (flush.get() != nullptr) {
      const PyRef flushed(api, api.PyObject_CallObject(flush.get(), nullptr));
    }
    api.PyErr_Clear();
  }
  api.PyErr_Restore(type, value, traceback);
}

// Prints the traceback of what the script raised, after what it printed before.
void ReportScriptError(const PythonApi& api) {
  FlushScriptOutput(api);
  PrintPendingError(api);
}

// Where the embedded interpreter names the launcher, or whatever PATH finds, as its executable,
// spawned child interpreters (multiprocessing's workers) would start that instead and run
// something else. Both names change, since spawn switches to the base one when the two differ.
void PointChildrenAtEnvironmentInterpreter(const PythonApi& api, const std::wstring& envRoot,
                                           const InterpreterLayout& layout, HostSystem& host) {
  for (const wchar_t* candidate : layout.childInterpreters) {
    if (candidate == nullptr) {
      return;
    }
    const std::wstring interpreter = envRoot + candidate;
    if (!host.PathExists(interpreter)) {
      continue;
    }
    const PyRef path(api, NewStr(api, interpreter));
    if (path.get() != nullptr) {
      (void)api.PySys_SetObject("executable", path.get());
      (void)api.PySys_SetObject("_base_executable", path.get());
    }
    api.PyErr_Clear();
    return;
  }
}

OutcomeCode OutcomeOfResult(const PythonApi& api, PyObject* result) {
  if (!HasTypeFlag(api, result, PY_TPFLAGS_LONG_SUBCLASS)) {
    return OUTCOME_UNEXPECTED;
  }
  const long value = api.PyLong_AsLong(result);
  if (value == -1 && api.PyErr_Occurred() != nullptr) {
    // Left pending, the overflow would be printed during the interpreter's shutdown.
    api.PyErr_Clear();
    return OUTCOME_OUT_OF_RANGE;
  }
  return std::in_range<OutcomeCode>(value) ? static_cast<OutcomeCode>(value) : OUTCOME_OUT_OF_RANGE;
}

OutcomeCode CallEntry(const PythonApi& api, PyObject* entry, const std::wstring& dicomDirectory,
                      const std::wstring& exeDirectory) {
  PyRef tuple(api, api.PyTuple_New(2));
  PyRef first(api, NewStr(api, dicomDirectory));
  PyRef second(api, NewStr(api, exeDirectory));
  if (tuple.get() == nullptr || first.get() == nullptr || second.get() == nullptr) {
    // Out of interpreter memory before the call: reported like a call that raised.
    ReportScriptError(api);
    return OUTCOME_UNEXPECTED;
  }
  (void)api.PyTuple_SetItem(tuple.get(), 0, first.release());
  (void)api.PyTuple_SetItem(tuple.get(), 1, second.release());

  const PyRef result(api, api.PyObject_CallObject(entry, tuple.get()));
  if (result.get() == nullptr) {
    ReportScriptError(api);
    return OUTCOME_UNEXPECTED;
  }
  return OutcomeOfResult(api, result.get());
}

OutcomeCode ImportAndCall(const PythonApi& api, const std::wstring& dicomDirectory,
                          const std::wstring& exeDirectory, Console& console) {
  const PyRef module(api, api.PyImport_ImportModule(SCRIPT_MODULE_NAME));
  if (module.get() == nullptr) {
    ReportScriptError(api);
    WriteErrorLine(console, OUTCOME_IMPORT_FAILED);
    return OUTCOME_IMPORT_FAILED;
  }
  const PyRef entry(api, api.PyObject_GetAttrString(module.get(), SCRIPT_ENTRY_NAME));
  if (entry.get() == nullptr || api.PyCallable_Check(entry.get()) == 0) {
    // Left pending, the AttributeError would be printed during the interpreter's shutdown.
    api.PyErr_Clear();
    FlushScriptOutput(api);
    WriteErrorLine(console, OUTCOME_ENTRY_MISSING);
    return OUTCOME_ENTRY_MISSING;
  }
  return CallEntry(api, entry.get(), dicomDirectory, exeDirectory);
}

}  // namespace

OutcomeCode RunDetectionScript(const std::wstring& envRoot, const std::wstring& dicomDirectory,
                               const std::wstring& exeDirectory, HostSystem& host,
                               Console& console) {
  const InterpreterLayout& layout = InterpreterLayoutOf(host.Family());
  // Before the library loads: the C runtime it brings may take its own copy of the environment
  // then.
  host.SetEnvironment(IO_ENCODING_VARIABLE, std::wstring(layout.ioEncoding));
  host.SetEnvironment(CHILD_HOME_VARIABLE, std::nullopt);
  const std::unique_ptr<InterpreterLibrary> interpreter =
      LoadInterpreterLibrary(envRoot, layout, host, console);
  if (interpreter == nullptr) {
    WriteUnknownError(console);
    return OUTCOME_UNEXPECTED;
  }
  const PythonApi& api = interpreter->api;
  // The embedding interface asks the home to stay unchanged while the interpreter runs (3.10
  // happens to copy it); envRoot outlives Py_FinalizeEx.
  api.Py_SetPythonHome(envRoot.c_str());
  if (layout.utf8Mode) {
    *api.Py_UTF8Mode = 1;
  }
  const RunningInterpreter running(api, console);
  if (!running.Started()) {
    WriteUnknownError(console);
    return OUTCOME_UNEXPECTED;
  }
  if (layout.addsExecutableFolderToModuleSearch) {
    AddExecutableFolderToModuleSearch(api, exeDirectory, host.PathListStyleOfSystem().separator);
  }
  PointChildrenAtEnvironmentInterpreter(api, envRoot, layout, host);
  return ImportAndCall(api, dicomDirectory, exeDirectory, console);
}
