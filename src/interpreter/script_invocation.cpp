#include "interpreter/script_invocation.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console_lines.h"
#include "common/script_contract.h"
#include "interpreter/interpreter_library.h"
#include "interpreter/pending_error.h"
#include "interpreter/py_ref.h"

namespace {

constexpr std::wstring_view IMPORT_FAILED_MESSAGE = L"] 모듈 임포트 실패";
constexpr std::wstring_view ENTRY_MISSING_MESSAGE = L"] main() 함수 없음";
// An out-of-range int gives this, as a failed conversion of a 32-bit C long does.
constexpr OutcomeCode OUTCOME_OUT_OF_RANGE = -1;
// Child interpreters find their own home beside their executable; one the caller left here would
// send them to another environment.
constexpr const wchar_t* CHILD_HOME_VARIABLE = L"PYTHONHOME";

// Started from the configuration Py_Initialize itself uses, but a failure to start is handed
// back instead of ending the process. Py_FinalizeEx runs on every way out once it has started.
class RunningInterpreter {
 public:
  RunningInterpreter(const PythonApi& api, Console& console) : api_(api) {
    PyConfigStorage config{};
    api_.PyConfig_InitCompat(&config);
    const InterpreterStatus status = api_.Py_InitializeFromConfig(&config);
    started_ = api_.PyStatus_Exception(status) == 0;
    if (!started_) {
      // The words CPython itself would end the process with.
      console.WriteDiagnostic(L"Fatal Python error: " + WidenAscii(status.function) + L": " +
                              WidenAscii(status.message) + L"\n");
    }
  }
  ~RunningInterpreter() {
    if (started_) {
      (void)api_.Py_FinalizeEx();
    }
  }
  RunningInterpreter(const RunningInterpreter&) = delete;
  RunningInterpreter& operator=(const RunningInterpreter&) = delete;

  bool Started() const { return started_; }

 private:
  const PythonApi& api_;
  bool started_ = false;
};

PyObject* NewStr(const PythonApi& api, const std::wstring& text) {
  return api.PyUnicode_FromWideChar(text.data(), static_cast<PySsize>(text.size()));
}

// What the script printed so far comes out before the launcher's own line.
void FlushInterpreterStdout(const PythonApi& api) {
  PyObject* stream = api.PySys_GetObject("stdout");
  if (stream != nullptr && stream != api.Py_None) {
    const PyRef flush(api, api.PyObject_GetAttrString(stream, "flush"));
    if (flush.get() != nullptr) {
      const PyRef flushed(api, api.PyObject_CallObject(flush.get(), nullptr));
    }
  }
  api.PyErr_Clear();
}

// The entries of the computed module search path, before site added its own, each once: site
// drops the repeats.
std::vector<std::wstring> ComputedSearchEntries(const PythonApi& api, wchar_t separator) {
  std::vector<std::wstring> entries;
  const std::wstring computed(api.Py_GetPath());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = computed.find(separator, start);
    std::wstring entry = computed.substr(start, end - start);
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
      entries.push_back(std::move(entry));
    }
    if (end == std::wstring::npos) {
      return entries;
    }
    start = end + 1;
  }
}

// Where the default module search lacks the executable's folder, it goes right after the last
// computed standard-library entry, ahead of what site added, as on Windows. Site drops repeated
// entries, so the place is found by what the entries are, not by counting them.
void AddExecutableFolderToModuleSearch(const PythonApi& api, const std::wstring& exeDirectory,
                                       wchar_t separator) {
  PyObject* path = api.PySys_GetObject("path");
  if (path == nullptr || !HasTypeFlag(api, path, PY_TPFLAGS_LIST_SUBCLASS)) {
    return;
  }
  const std::vector<std::wstring> entries = ComputedSearchEntries(api, separator);
  std::vector<PyRef> computed;
  computed.reserve(entries.size());
  for (const std::wstring& entry : entries) {
    computed.emplace_back(api, NewStr(api, entry));
  }
  const PySsize size = api.PyList_Size(path);
  PySsize place = 0;
  for (PySsize index = 0; index < size; ++index) {
    PyObject* item = api.PyList_GetItem(path, index);
    for (const PyRef& entry : computed) {
      if (item != nullptr && entry.get() != nullptr &&
          api.PyUnicode_Compare(item, entry.get()) == 0) {
        place = index + 1;
      }
    }
    api.PyErr_Clear();
  }
  if (place == 0) {
    // Site wrote every entry another way (a root spelled with "/./"): the computed entries
    // still come first.
    place = std::min(static_cast<PySsize>(entries.size()), size);
  }
  // An empty folder would put the working directory on the search; the script lies in "/".
  const PyRef folder(api, NewStr(api, exeDirectory.empty() ? std::wstring(L"/") : exeDirectory));
  if (folder.get() != nullptr) {
    (void)api.PyList_Insert(path, place, folder.get());
  }
  api.PyErr_Clear();
}

// Where the embedded interpreter names the launcher as its executable, spawned child
// interpreters (multiprocessing's workers) would start the launcher and run the detection
// again. Both names change, since spawn switches to the base one when the two differ.
void PointChildrenAtEnvironmentInterpreter(const PythonApi& api, const std::wstring& interpreter,
                                           HostSystem& host) {
  if (!host.PathExists(interpreter)) {
    return;
  }
  const PyRef path(api, NewStr(api, interpreter));
  if (path.get() != nullptr) {
    (void)api.PySys_SetObject("executable", path.get());
    (void)api.PySys_SetObject("_base_executable", path.get());
  }
  api.PyErr_Clear();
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
    PrintPendingError(api);
    return OUTCOME_UNEXPECTED;
  }
  (void)api.PyTuple_SetItem(tuple.get(), 0, first.release());
  (void)api.PyTuple_SetItem(tuple.get(), 1, second.release());

  const PyRef result(api, api.PyObject_CallObject(entry, tuple.get()));
  if (result.get() == nullptr) {
    PrintPendingError(api);
    return OUTCOME_UNEXPECTED;
  }
  return OutcomeOfResult(api, result.get());
}

OutcomeCode ImportAndCall(const PythonApi& api, const std::wstring& dicomDirectory,
                          const std::wstring& exeDirectory, Console& console) {
  const PyRef module(api, api.PyImport_ImportModule(SCRIPT_MODULE_NAME));
  if (module.get() == nullptr) {
    PrintPendingError(api);
    FlushInterpreterStdout(api);
    WriteErrorLine(console, OUTCOME_IMPORT_FAILED, IMPORT_FAILED_MESSAGE);
    return OUTCOME_IMPORT_FAILED;
  }
  const PyRef entry(api, api.PyObject_GetAttrString(module.get(), SCRIPT_ENTRY_NAME));
  if (entry.get() == nullptr || api.PyCallable_Check(entry.get()) == 0) {
    // Left pending, the AttributeError would be printed during the interpreter's shutdown.
    api.PyErr_Clear();
    FlushInterpreterStdout(api);
    WriteErrorLine(console, OUTCOME_ENTRY_MISSING, ENTRY_MISSING_MESSAGE);
    return OUTCOME_ENTRY_MISSING;
  }
  return CallEntry(api, entry.get(), dicomDirectory, exeDirectory);
}

}  // namespace

OutcomeCode RunDetectionScript(const std::wstring& envRoot, const std::wstring& dicomDirectory,
                               const std::wstring& exeDirectory, HostSystem& host,
                               Console& console) {
  // Before the library loads: the C runtime it brings may take its own copy of the environment
  // then.
  const InterpreterHostNeeds needs = host.InterpreterHostNeedsOfPlatform();
  host.PutRuntimeEnvironment(needs.ioEncodingAssignment);
  host.RemoveEnvironment(CHILD_HOME_VARIABLE);
  const std::unique_ptr<InterpreterLibrary> interpreter =
      LoadInterpreterLibrary(envRoot, needs, host, console);
  if (interpreter == nullptr) {
    WriteUnknownError(console);
    return OUTCOME_UNEXPECTED;
  }
  const PythonApi& api = interpreter->api;
  // The interpreter only keeps the pointer; envRoot outlives Py_FinalizeEx.
  api.Py_SetPythonHome(envRoot.c_str());
  if (needs.utf8Mode) {
    *api.Py_UTF8Mode = 1;
  }
  const RunningInterpreter running(api, console);
  if (!running.Started()) {
    WriteUnknownError(console);
    return OUTCOME_UNEXPECTED;
  }
  if (needs.executableFolderOnModuleSearch) {
    AddExecutableFolderToModuleSearch(api, exeDirectory, host.PathListStyleOfPlatform().separator);
  }
  if (needs.childInterpreter[0] != L'\0') {
    PointChildrenAtEnvironmentInterpreter(api, envRoot + needs.childInterpreter, host);
  }
  return ImportAndCall(api, dicomDirectory, exeDirectory, console);
}
