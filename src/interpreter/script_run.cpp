#include "interpreter/script_run.h"

#include <optional>
#include <string_view>
#include <utility>

#include "common/script_contract.h"
#include "interpreter/interpreter_layout.h"
#include "interpreter/interpreter_start.h"
#include "interpreter/pending_error.h"
#include "interpreter/py_ref.h"
#include "platform/paths.h"

namespace {

// CPython's own status for a requested exit whose shutdown failed.
constexpr OutcomeCode EXIT_STATUS_SHUTDOWN_FAILED = 120;

constexpr const wchar_t* IO_ENCODING_VARIABLE = L"PYTHONIOENCODING";
// Where the interpreter runs in UTF-8 mode, the interpreters the script starts (subprocesses,
// multiprocessing's workers and its forkserver) run in it too: they read a name the script hands
// them as the same bytes, whatever the locale's code set.
constexpr const wchar_t* UTF8_MODE_VARIABLE = L"PYTHONUTF8";
// Child interpreters find their own home beside their executable; one the caller left here would
// send them to another environment.
constexpr const wchar_t* CHILD_HOME_VARIABLE = L"PYTHONHOME";
// An empty entry of the module search means the working directory, searched before the standard
// library and the launcher's folder: a folder a person happens to stand in would choose the code.
constexpr const wchar_t* MODULE_SEARCH_VARIABLE = L"PYTHONPATH";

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
    if (PyObject* stream = SysStream(api, name)) {
      FlushStream(api, stream);
    }
  }
  api.PyErr_Restore(type, value, traceback);
}

// Prints the traceback of what the script raised, after what it printed before; a SystemExit
// hands back its status instead.
std::optional<int> ReportScriptError(const PythonApi& api) {
  FlushScriptOutput(api);
  return ReportPendingError(api);
}

RunOutcome EndAfterError(const PythonApi& api, RunEnd end) {
  if (const std::optional<int> status = ReportScriptError(api)) {
    return {RunEnd::kExitRequested, *status};
  }
  return {end};
}

RunOutcome EndOfResult(const PythonApi& api, PyObject* result) {
  if (!HasTypeFlag(api, result, PY_TPFLAGS_LONG_SUBCLASS)) {
    return {RunEnd::kScriptFailed};
  }
  const long value = api.PyLong_AsLong(result);
  if (value == -1 && api.PyErr_Occurred() != nullptr) {
    // Left pending, the overflow would be printed during the interpreter's shutdown.
    api.PyErr_Clear();
    return {RunEnd::kScriptResult, OUTCOME_OUT_OF_RANGE};
  }
  return {RunEnd::kScriptResult, std::in_range<OutcomeCode>(value) ? static_cast<OutcomeCode>(value)
                                                                   : OUTCOME_OUT_OF_RANGE};
}

// Which file the interpreter took as the script: a PYTHONPATH entry, searched first, can shadow
// the one beside the launcher.
std::wstring ImportedFile(const PythonApi& api, PyObject* module, const std::wstring& exeDirectory,
                          SystemFamily family) {
  const PyRef file(api, api.PyObject_GetAttrString(module, "__file__"));
  std::wstring imported = TextOf(api, file.get());
  if (WithoutTrailingSeparators(FolderOf(imported, family), family) !=
      WithoutTrailingSeparators(exeDirectory, family)) {
    imported += L", not the script beside the launcher in " + exeDirectory;
  }
  return imported;
}

RunOutcome CallEntry(const PythonApi& api, PyObject* entry, const std::wstring& dicomDirectory,
                     const std::wstring& exeDirectory) {
  PyRef tuple(api, api.PyTuple_New(2));
  PyRef first(api, NewStr(api, dicomDirectory));
  PyRef second(api, NewStr(api, exeDirectory));
  if (tuple.get() == nullptr || first.get() == nullptr || second.get() == nullptr) {
    // Out of interpreter memory before the call: reported like a call that raised.
    return EndAfterError(api, RunEnd::kScriptFailed);
  }
  (void)api.PyTuple_SetItem(tuple.get(), 0, first.release());
  (void)api.PyTuple_SetItem(tuple.get(), 1, second.release());

  const PyRef result(api,
                     IntoInterpreter([&] { return api.PyObject_CallObject(entry, tuple.get()); }));
  if (result.get() == nullptr) {
    return EndAfterError(api, RunEnd::kScriptFailed);
  }
  return EndOfResult(api, result.get());
}

}  // namespace

std::unique_ptr<DetectionInterpreter> DetectionInterpreter::Start(const std::wstring& envRoot,
                                                                  const std::wstring& exeDirectory,
                                                                  HostSystem& host,
                                                                  Console& console, Trace& trace) {
  const SystemFamily family = host.Family();
  const InterpreterLayout& layout = InterpreterLayoutOf(family);
  // Before the library loads: the C runtime it brings may take its own copy of the environment
  // then.
  host.SetEnvironment(IO_ENCODING_VARIABLE, std::wstring(layout.ioEncoding));
  if (layout.utf8Mode) {
    host.SetEnvironment(UTF8_MODE_VARIABLE, std::wstring(L"1"));
  }
  host.SetEnvironment(CHILD_HOME_VARIABLE, std::nullopt);
  const std::optional<std::wstring> moduleSearch = host.ReadEnvironment(MODULE_SEARCH_VARIABLE);
  const std::optional<std::wstring> keptSearch = WithoutEmptyListEntries(moduleSearch, family);
  if (keptSearch != moduleSearch) {
    host.SetEnvironment(MODULE_SEARCH_VARIABLE, keptSearch);
  }
  std::unique_ptr<InterpreterLibrary> library =
      LoadInterpreterLibrary(envRoot, layout, host, console);
  if (library == nullptr) {
    trace.Step(L"interpreter library", L"not loaded");
    return nullptr;
  }
  trace.Step(L"interpreter library", [&] { return library->library->FilePath(); });
  if (!StartInterpreter(library->api, layout, envRoot, exeDirectory, host, console)) {
    trace.Step(L"interpreter", L"did not start");
    return nullptr;
  }
  trace.Step(L"interpreter", [&] {
    const PythonApi& api = library->api;
    const std::wstring executable = TextOf(api, api.PySys_GetObject("executable"));
    return WidenAscii(api.Py_GetVersion()) + L", home " +
           TextOf(api, api.PySys_GetObject("prefix")) + L", executable " +
           (executable.empty() ? L"'' (the environment has no interpreter executable)"
                               : executable);
  });
  return std::unique_ptr<DetectionInterpreter>(
      new DetectionInterpreter(std::move(library), family, trace));
}

DetectionInterpreter::DetectionInterpreter(std::unique_ptr<InterpreterLibrary> library,
                                           SystemFamily family, Trace& trace)
    : library_(std::move(library)), family_(family), trace_(trace) {}

DetectionInterpreter::~DetectionInterpreter() { (void)Finalize(); }

RunOutcome DetectionInterpreter::RunScript(const std::wstring& dicomDirectory,
                                           const std::wstring& exeDirectory) {
  const PythonApi& api = library_->api;
  const PyRef module(
      api, IntoInterpreter([&] { return api.PyImport_ImportModule(SCRIPT_MODULE_NAME); }));
  if (module.get() == nullptr) {
    trace_.Step(L"script", L"not imported");
    return EndAfterError(api, RunEnd::kImportFailed);
  }
  trace_.Step(L"script imported from",
              [&] { return ImportedFile(api, module.get(), exeDirectory, family_); });
  const PyRef entry(api, IntoInterpreter([&] {
                      return api.PyObject_GetAttrString(module.get(), SCRIPT_ENTRY_NAME);
                    }));
  if (entry.get() == nullptr) {
    if (api.PyErr_ExceptionMatches(*api.PyExc_AttributeError) != 0) {
      // A plain missing main. Left pending, the error would be printed during the shutdown.
      api.PyErr_Clear();
      FlushScriptOutput(api);
      return {RunEnd::kEntryMissing};
    }
    // Looking main up ran the script's code (a module __getattr__, a lazy import), which raised.
    return EndAfterError(api, RunEnd::kEntryMissing);
  }
  if (api.PyCallable_Check(entry.get()) == 0) {
    FlushScriptOutput(api);
    return {RunEnd::kEntryMissing};
  }
  return CallEntry(api, entry.get(), dicomDirectory, exeDirectory);
}

RunOutcome DetectionInterpreter::Stop(RunOutcome run) {
  if (!Finalize() && run.end == RunEnd::kExitRequested) {
    return {run.end, EXIT_STATUS_SHUTDOWN_FAILED};
  }
  return run;
}

bool DetectionInterpreter::Finalize() {
  if (!running_) {
    return true;
  }
  running_ = false;
  // Exit handlers and finalizers run the script's code.
  return IntoInterpreter([this] { return library_->api.Py_FinalizeEx(); }) == 0;
}
