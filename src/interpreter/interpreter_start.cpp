#include "interpreter/interpreter_start.h"

#include <cstdio>
#include <utility>

#include "interpreter/interpreter_library.h"
#include "interpreter/pending_error.h"
#include "platform/paths.h"

namespace {

// A configuration that is cleared on every way out, as CPython's embedding examples do: the
// interpreter keeps copies of what it needs.
class ConfigScope {
 public:
  explicit ConfigScope(const PythonApi& api) : api_(api) {
    api_.PyConfig_InitPythonConfig(&config);
  }
  ~ConfigScope() { api_.PyConfig_Clear(&config); }
  ConfigScope(const ConfigScope&) = delete;
  ConfigScope& operator=(const ConfigScope&) = delete;

  PythonConfig config{};

 private:
  const PythonApi& api_;
};

bool Failed(const PythonApi& api, const InterpreterStatus& status) {
  return api.PyStatus_Exception(status) != 0;
}

void ReportStartFailure(const PythonApi& api, const InterpreterStatus& status, Console& console) {
  console.WriteDiagnostic(L"Fatal Python error: " + WidenAscii(status.function) + L": " +
                          WidenAscii(status.message) + L"\n");
  // A failure late in the start (site, or a sitecustomize it ran) leaves what was raised
  // pending; early ones have no thread state to ask.
  if (api.PyGILState_GetThisThreadState() != nullptr && api.PyErr_Occurred() != nullptr) {
    DisplayPendingError(api);
  }
}

// Where the interpreter would name the launcher, or whatever PATH finds, as its executable,
// spawned child interpreters (multiprocessing's workers) would start that and run something
// else: the launcher again, for ever, or another Python. Both names change, since spawn
// switches to the base one when the two differ. An environment without an interpreter
// executable gets "", CPython's own value when it has none to name: subprocess and
// multiprocessing then fail at once, where the script sees it.
InterpreterStatus NameEnvironmentInterpreter(const PythonApi& api, PythonConfig& config,
                                             const InterpreterLayout& layout,
                                             const std::wstring& envRoot, HostSystem& host) {
  std::wstring interpreter;
  for (const wchar_t* candidate : layout.childInterpreters) {
    if (candidate == nullptr) {
      continue;
    }
    std::wstring path = JoinPath(envRoot, candidate);
    if (host.PathExists(path)) {
      interpreter = std::move(path);
      break;
    }
  }
  const InterpreterStatus status =
      api.PyConfig_SetString(&config, &config.executable, interpreter.c_str());
  if (Failed(api, status)) {
    return status;
  }
  return api.PyConfig_SetString(&config, &config.base_executable, interpreter.c_str());
}

// CPython 3.10's Windows path calculation, run by PyConfig_Read, appends the subkeys of
// Software\Python\PythonCore\3.10\PythonPath (HKCU, then HKLM) to the module search ahead of the
// executable's folder unless the global Py_IgnoreEnvironmentFlag is set (PC/getpathp.c,
// calculate_module_search_path): any process of the user could put a module of its choosing in
// the script's place. The flag is raised for that calculation alone; Py_InitializeFromConfig
// sets it again from use_environment, so PYTHONPATH and the other variables keep their effect.
InterpreterStatus ReadConfigWithoutRegistryPaths(const PythonApi& api, PythonConfig& config,
                                                 const InterpreterLayout& layout) {
  if (!layout.pathCalculationReadsRegistry) {
    return api.PyConfig_Read(&config);
  }
  const int before = *api.Py_IgnoreEnvironmentFlag;
  *api.Py_IgnoreEnvironmentFlag = 1;
  const InterpreterStatus status = api.PyConfig_Read(&config);
  *api.Py_IgnoreEnvironmentFlag = before;
  return status;
}

// With PYTHONUNBUFFERED (buffered_stdio 0), CPython makes the C streams unbuffered too, so that
// a library's printf comes out between the script's own lines, in the order they were written.
// Only that part of its C stream set-up is taken: the launcher keeps the rest of them as they
// are (on Windows, text mode).
void UnbufferCStreamsIfAsked(const PythonConfig& config) {
  if (config.buffered_stdio != 0) {
    return;
  }
  for (std::FILE* stream : {stdin, stdout, stderr}) {
    (void)std::setvbuf(stream, nullptr, _IONBF, BUFSIZ);
  }
}

}  // namespace

bool StartInterpreter(const PythonApi& api, const InterpreterLayout& layout,
                      const std::wstring& envRoot, const std::wstring& exeDirectory,
                      HostSystem& host, Console& console) {
  PythonPreConfig preConfig{};
  api.PyPreConfig_InitPythonConfig(&preConfig);
  // As under a plain Py_Initialize, the caller's locale is never coerced, and UTF-8 mode is what
  // the system needs, whatever PYTHONUTF8 says.
  preConfig.coerce_c_locale = 0;
  preConfig.coerce_c_locale_warn = 0;
  preConfig.utf8_mode = layout.utf8Mode ? 1 : 0;
  preConfig.parse_argv = 0;
  InterpreterStatus status = api.Py_PreInitialize(&preConfig);
  if (Failed(api, status)) {
    ReportStartFailure(api, status, console);
    return false;
  }

  ConfigScope scope(api);
  PythonConfig& config = scope.config;
  // No command line to read, and the C runtime's streams stay as the launcher left them.
  config.parse_argv = 0;
  config.configure_c_stdio = 0;
  // As under -s: no per-user site-packages, .pth file or usercustomize, which any process of the
  // user could change, enters the run; sitecustomize and the environment's own .pth files stay.
  config.user_site_directory = 0;
  status = api.PyConfig_SetString(&config, &config.home, envRoot.c_str());
  // Reading computes the module search from the home, PYTHONPATH first; site adds site-packages
  // only once the interpreter runs, so the executable's folder appended now lands between.
  if (!Failed(api, status)) {
    status = ReadConfigWithoutRegistryPaths(api, config, layout);
  }
  if (!Failed(api, status)) {
    status = NameEnvironmentInterpreter(api, config, layout, envRoot, host);
  }
  if (!Failed(api, status) && layout.addsExecutableFolderToModuleSearch) {
    status = api.PyWideStringList_Append(&config.module_search_paths, exeDirectory.c_str());
  }
  if (!Failed(api, status)) {
    UnbufferCStreamsIfAsked(config);
    // Site runs the environment's start-up code, which may call into a C++ library.
    status = IntoInterpreter([&] { return api.Py_InitializeFromConfig(&config); });
  }
  if (Failed(api, status)) {
    ReportStartFailure(api, status, console);
    return false;
  }
  return true;
}
