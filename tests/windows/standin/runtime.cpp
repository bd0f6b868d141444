// The stand-in's running state: start-up and shutdown, the error indicator, and the standard
// streams. Everything goes through this DLL's own C runtime (ucrtbase, as the real library's):
// in a launcher built on msvcrt its descriptors and environment are a separate copy, in one built
// on ucrtbase they are the launcher's own. Each behaviour names the CPython 3.10 function it
// follows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>

#include "standin.h"

// ucrt has it; mingw-w64's headers do not declare it.
extern "C" __declspec(dllimport) _invalid_parameter_handler
    __cdecl _set_thread_local_invalid_parameter_handler(_invalid_parameter_handler handler);

namespace standin {
namespace {

// PyConfig._config_init and PyPreConfig._config_init: _PyConfig_INIT_COMPAT up to
// _PyConfig_INIT_ISOLATED.
constexpr int kConfigInitCompat = 1;
constexpr int kConfigInitPython = 2;
constexpr int kConfigInitIsolated = 3;
// PC/pyconfig.h's PYTHONPATH, the default module search relative to the prefix, and getpathp.c's
// LANDMARK, the file that marks a prefix.
constexpr const wchar_t* kDefaultModuleSearch = L".\\DLLs;.\\lib";
constexpr const wchar_t* kLandmark = L"lib\\os.py";
// TextIOWrapper's chunk size and BufferedWriter's buffer, DEFAULT_BUFFER_SIZE: what a stream
// holds before it writes without being asked to.
constexpr size_t kStreamBufferSize = 8192;
// WindowsConsoleIO.write hands WriteConsoleW at most this many UTF-16 units at once.
constexpr size_t kConsoleChunk = 32766 / sizeof(wchar_t);

InterpreterStatus Ok() { return {0, nullptr, nullptr, 0}; }
InterpreterStatus Error(const char* function, const char* message) {
  return {1, function, message, 0};
}

std::wstring ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring OwnPath() {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&OwnPath), &self);
  return ModulePath(self);
}

std::wstring Folder(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The encoding of the standard streams that are not a console, as config_init_stdio_encoding
// picks it: PYTHONIOENCODING's codec through config_get_env, which is the C runtime's narrow
// getenv; else UTF-8 in UTF-8 mode, as the pre-configuration fixed it; else the locale encoding,
// the ANSI code page. The stand-in knows no codec but UTF-8 and the ANSI code page.
unsigned int StdioCodePage() {
  const char* setting = std::getenv("PYTHONIOENCODING");
  std::string codec = setting != nullptr ? setting : "";
  codec = codec.substr(0, codec.find(':'));
  if (!codec.empty()) {
    for (char& c : codec) {
      c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool utf8 = codec == "utf-8" || codec == "utf8" || codec == "u8" || codec == "cp65001";
    return utf8 ? CP_UTF8 : GetACP();
  }
  return State().utf8_mode ? CP_UTF8 : GetACP();
}

// os.environ as convertenviron builds it on Windows: _wgetenv(L"") first, which makes the C
// runtime build its wide table if it has none yet, then a copy of _wenviron.
std::vector<std::wstring> CopyEnviron() {
  (void)_wgetenv(L"");
  std::vector<std::wstring> entries;
  for (wchar_t** entry = _wenviron; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::wcschr(*entry, L'=') != nullptr) {
      entries.emplace_back(*entry);
    }
  }
  return entries;
}

std::string Encode(std::wstring_view text, unsigned int code_page) {
  if (text.empty()) {
    return {};
  }
  // Where the code page lacks a character, CPython's strict handler would raise; the stand-in
  // writes '?', which loses the text just as visibly.
  const char* fallback = code_page == CP_UTF8 ? nullptr : "?";
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, fallback, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), length, bytes.data(), size, fallback, nullptr);
  return bytes;
}

void WriteToDescriptor2(std::wstring_view text) {
  const std::string bytes = ToUtf8(text);
  const QuietInvalidParameters quiet;
  (void)_write(2, bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// _io__WindowsConsoleIO_write_impl: the UTF-8 the text layer encoded, back to UTF-16 for
// WriteConsoleW, a bounded piece at a time.
bool WriteConsole(int fd, const std::string& bytes) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    RaiseErrno(EBADF, L"");
    return false;
  }
  const std::wstring text = FromUtf8(bytes);
  for (size_t done = 0; done < text.size();) {
    size_t count = std::min(text.size() - done, kConsoleChunk);
    if (count > 1 && IS_HIGH_SURROGATE(text[done + count - 1])) {
      --count;
    }
    DWORD written = 0;
    if (WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(count), &written, nullptr) ==
            0 ||
        written == 0) {
      Raise(&builtins().os_error, L"[WinError " + std::to_wstring(GetLastError()) + L"]");
      return false;
    }
    done += written;
  }
  return true;
}

// A standard stream as create_stdio makes it on fileno() of the C runtime's stream, or None
// where is_valid_fd finds no descriptor.
// _io_open_impl takes _WindowsConsoleIO where _PyIO_get_console_type sees a console (always
// UTF-8) and FileIO elsewhere, whose __init__ sets the descriptor to O_BINARY; the text layer
// is line-buffered on a console and for standard error, block-buffered otherwise.
PyObject* NewStandardStream(int fd) {
  if (fd < 0) {
    return NewRef(None());  // the ucrt's -2 for a stream that has no handle
  }
  const QuietInvalidParameters quiet;
  const int copy = _dup(fd);
  if (copy < 0) {
    return NewRef(None());
  }
  (void)_close(copy);
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  PyObject* stream = NewObject(&builtins().stream_type, Kind::kStream);
  stream->fd = fd;
  stream->console = GetConsoleMode(handle, &mode) != 0;
  if (!stream->console) {
    (void)_setmode(fd, _O_BINARY);
  }
  stream->line_buffering = stream->console || _isatty(fd) != 0 || fd == 2;
  return stream;
}

// flush_std_files: sys.stdout, then sys.stderr, each unless None.
bool FlushStdFiles() {
  bool flushed = true;
  for (const char* name : {"stdout", "stderr"}) {
    PyObject* stream = State().sys.Get(name);
    if (stream != nullptr && stream->kind == Kind::kStream && !FlushStream(stream)) {
      ClearError();
      flushed = false;
    }
  }
  return flushed;
}

}  // namespace

QuietInvalidParameters::QuietInvalidParameters()
    : previous_(_set_thread_local_invalid_parameter_handler(
          [](const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t) {})) {}

QuietInvalidParameters::~QuietInvalidParameters() {
  _set_thread_local_invalid_parameter_handler(previous_);
}

Interpreter& State() {
  static Interpreter* const state = new Interpreter;  // outlives every caller, exit included
  return *state;
}

// SystemExit's code attribute, as SystemExit.__init__ sets it.
PyObject* SystemExitCode(const PyObject* exception) {
  const std::vector<PyObject*>& args = exception->items;
  if (args.size() == 1) {
    return NewRef(args[0]);
  }
  if (args.empty()) {
    return NewRef(None());
  }
  PyObject* tuple = NewTuple(0);
  for (PyObject* arg : args) {
    tuple->items.push_back(NewRef(arg));
  }
  return tuple;
}

// Start-up and shutdown -------------------------------------------------------------------------

namespace {

std::wstring Text(const wchar_t* text) { return text != nullptr ? text : L""; }

// PyMem_RawMalloc's copies, remembered so that freeing anything else is caught: CPython would
// free a stray pointer.
wchar_t* RawCopy(const wchar_t* text) {
  const size_t size = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(std::malloc(size));
  std::memcpy(copy, text, size);
  State().raw_blocks.insert(copy);
  return copy;
}

void RawFree(void* block, const char* api) {
  if (block == nullptr) {
    return;
  }
  if (State().raw_blocks.erase(block) == 0) {
    Complain(std::string(api) + " would free memory the interpreter never allocated");
    return;
  }
  std::free(block);
}

void ClearList(WideStringList* list, const char* api) {
  for (PySsize i = 0; i < list->length; ++i) {
    RawFree(list->items[i], api);
  }
  RawFree(static_cast<void*>(list->items), api);
  list->length = 0;
  list->items = nullptr;
}

bool ValidInit(int config_init) {
  return config_init >= kConfigInitCompat && config_init <= kConfigInitIsolated;
}

// _Py_GetEnv: the C runtime's narrow getenv, an empty value counting as unset.
const char* ConfigEnv(int use_environment, const char* name) {
  if (use_environment <= 0) {
    return nullptr;
  }
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// _Py_get_env_flag: a number raises the flag to it; any other text counts as 1.
void EnvFlag(int use_environment, int* flag, const char* name) {
  const char* value = ConfigEnv(use_environment, name);
  if (value == nullptr) {
    return;
  }
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(value, &end, 10);
  const int parsed = end == value || *end != '\0' || errno != 0 || number < 0 || number > INT_MAX
                         ? 1
                         : static_cast<int>(number);
  *flag = std::max(*flag, parsed);
}

// The implicit pre-initialization that PyConfig_SetString, PyConfig_Read and
// Py_InitializeFromConfig start with (_Py_PreInitializeFromConfig): the pre-configuration is
// derived from the configuration, so the locale may be coerced and PYTHONUTF8 is obeyed.
InterpreterStatus PreInitializeFrom(const PythonConfig& config, const char* api) {
  if (State().preinitialized) {
    return Ok();
  }
  Complain(std::string(api) +
           " preinitialized the interpreter implicitly: the locale would be coerced and "
           "PYTHONUTF8 obeyed");
  PythonPreConfig preconfig{};
  InitPreConfig(&preconfig);
  if (config._config_init != kConfigInitPython) {
    Complain(
        "the implicit pre-initialization of any but the Python configuration is beyond "
        "the stand-in");
  }
  if (config.isolated >= 0) {
    preconfig.isolated = config.isolated;
  }
  if (config.use_environment >= 0) {
    preconfig.use_environment = config.use_environment;
  }
  if (config.dev_mode >= 0) {
    preconfig.dev_mode = config.dev_mode;
  }
  preconfig.parse_argv = config.parse_argv;
  return PreInitialize(&preconfig);
}

struct PathConfig {
  std::vector<std::wstring> module_search;
  std::wstring executable, base_executable, prefix;
};

// search_for_prefix in PC/getpathp.c: the folder and each of its parents, for the landmark.
std::wstring SearchForPrefix(std::wstring folder) {
  while (!folder.empty()) {
    if (IsFile(folder + L"\\" + kLandmark)) {
      return folder;
    }
    const size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
  }
  return {};
}

// RegGetValueW's text of a key's default value; "" where there is none.
std::wstring DefaultValue(HKEY key, const wchar_t* subkey) {
  DWORD bytes = 0;
  if (RegGetValueW(key, subkey, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return {};
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(key, subkey, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  value.resize(std::wcslen(value.c_str()));
  return value;
}

// getpythonregpath in PC/getpathp.c: the default values of the subkeys of the version's
// PythonPath key, then the key's own unless `skip_core`, joined by ";"; "" where nothing is set.
std::wstring RegistryPath(HKEY base, bool skip_core) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(base, L"Software\\Python\\PythonCore\\3.10\\PythonPath", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return {};
  }
  DWORD subkeys = 0;
  (void)RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
  std::wstring joined;
  for (DWORD index = 0; index < subkeys; ++index) {
    wchar_t name[MAX_PATH + 1];
    DWORD size = MAX_PATH + 1;
    if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    joined += (index > 0 ? L";" : L"") + DefaultValue(key, name);
  }
  if (!skip_core) {
    joined += (subkeys > 0 ? L";" : L"") + DefaultValue(key, nullptr);
  }
  RegCloseKey(key);
  return joined;
}

std::vector<std::wstring> Split(const std::wstring& joined) {
  std::vector<std::wstring> parts;
  for (size_t start = 0; start <= joined.size();) {
    const size_t end = std::min(joined.find(L';', start), joined.size());
    parts.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The path configuration as pathconfig.c and PC/getpathp.c compute it, without ._pth files;
// whatever the configuration already holds wins. The executable, unless set, is
// GetModuleFileNameW(NULL); the module search is PYTHONPATH, the zip beside the library, the
// registry's entries of HKCU and HKLM unless Py_IgnoreEnvironmentFlag is set
// (calculate_module_search_path), the home's DLLs and lib (the home being the zip's folder or
// the landmark's when unset), and last the executable's folder.
PathConfig ComputePaths(const PythonConfig& config) {
  PathConfig paths;
  const std::wstring program =
      config.executable != nullptr ? config.executable : ModulePath(nullptr);
  const std::wstring argv0_path = Folder(program);
  std::wstring zip = OwnPath();
  zip = zip.substr(0, zip.find_last_of(L'.')) + L".zip";
  std::wstring home = Text(config.home);
  if (home.empty()) {
    home = IsFile(zip) ? Folder(zip) : SearchForPrefix(argv0_path);
  }
  if (config.module_search_paths_set != 0) {
    for (PySsize i = 0; i < config.module_search_paths.length; ++i) {
      paths.module_search.emplace_back(config.module_search_paths.items[i]);
    }
  } else {
    std::wstring joined;
    if (config.pythonpath_env != nullptr) {
      joined += std::wstring(config.pythonpath_env) + L";";
    }
    joined += zip + L";";
    if (Py_IgnoreEnvironmentFlag == 0) {
      for (HKEY base : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::wstring entries = RegistryPath(base, !home.empty());
        joined += entries.empty() ? L"" : entries + L";";
      }
    }
    for (std::wstring entry : Split(kDefaultModuleSearch)) {
      if (!home.empty() && entry.size() > 1 && entry[0] == L'.' && entry[1] == L'\\') {
        entry = home + entry.substr(1);
      }
      joined += entry + L";";
    }
    joined += argv0_path;
    paths.module_search = Split(joined);
  }
  paths.executable = program;
  paths.base_executable =
      config.base_executable != nullptr ? config.base_executable : paths.executable;
  paths.prefix = config.prefix != nullptr ? config.prefix : home;
  return paths;
}

void SetIfUnset(wchar_t** field, const std::wstring& value) {
  if (*field == nullptr) {
    *field = RawCopy(value.c_str());
  }
}

// config_init_stdio: the C runtime's standard streams to binary. The ucrt's _setmode refuses
// the -2 of a stream without a handle quietly.
void ConfigureCStdio() {
  const QuietInvalidParameters quiet;
  for (FILE* stream : {stdin, stdout, stderr}) {
    (void)_setmode(_fileno(stream), _O_BINARY);
  }
}

}  // namespace

// PyPreConfig_InitPythonConfig, on _PyPreConfig_InitCompatConfig: the locale configured, and
// its coercion and UTF-8 mode left to the environment (-1).
void InitPreConfig(PythonPreConfig* config) {
  std::memset(config, 0, sizeof *config);
  config->_config_init = kConfigInitPython;
  config->parse_argv = 1;
  config->isolated = 0;
  config->use_environment = 1;
  config->configure_locale = 1;
  config->coerce_c_locale = -1;
  config->coerce_c_locale_warn = -1;
  config->legacy_windows_fs_encoding = 0;
  config->utf8_mode = -1;
  config->dev_mode = -1;
  config->allocator = 0;  // PYMEM_ALLOCATOR_NOT_SET
}

// Py_PreInitialize: once only, later calls change nothing. preconfig_init_utf8_mode reads
// PYTHONUTF8 only while utf8_mode is -1; _PyPreConfig_Write sets LC_CTYPE from the environment
// when configure_locale asks (coercion exists only off Windows).
InterpreterStatus PreInitialize(const PythonPreConfig* config) {
  if (config == nullptr) {
    return Error("_Py_PreInitializeFromPyArgv", "preinitialization config is NULL");
  }
  Interpreter& state = State();
  if (state.preinitialized) {
    return Ok();
  }
  if (!ValidInit(config->_config_init)) {
    Complain("Py_PreInitialize was given a pre-configuration that no initializer set up");
  }
  int utf8_mode = config->utf8_mode;
  if (config->legacy_windows_fs_encoding > 0) {
    utf8_mode = 0;
  }
  if (utf8_mode < 0) {
    const char* setting = ConfigEnv(config->use_environment, "PYTHONUTF8");
    if (setting != nullptr && std::strcmp(setting, "1") == 0) {
      utf8_mode = 1;
    } else if (setting != nullptr && std::strcmp(setting, "0") == 0) {
      utf8_mode = 0;
    } else if (setting != nullptr) {
      return Error("preconfig_init_utf8_mode", "invalid PYTHONUTF8 environment variable value");
    } else {
      utf8_mode = 0;
    }
  }
  if (config->configure_locale != 0) {
    (void)std::setlocale(LC_CTYPE, "");
  }
  state.utf8_mode = utf8_mode > 0;
  // preconfig_set_global_vars, as _PyPreConfig_Write calls it.
  if (config->use_environment >= 0) {
    Py_IgnoreEnvironmentFlag = config->use_environment == 0 ? 1 : 0;
  }
  state.preinitialized = true;
  return Ok();
}

// PyConfig_InitPythonConfig: _PyConfig_InitCompatConfig's values, config_init_defaults' over
// them, then the Python configuration's own. Nothing is allocated.
void InitConfig(PythonConfig* config) {
  std::memset(config, 0, sizeof *config);
  config->_config_init = kConfigInitPython;
  config->isolated = 0;
  config->use_environment = 1;
  config->dev_mode = -1;
  config->install_signal_handlers = 1;
  config->use_hash_seed = -1;
  config->faulthandler = -1;
  config->tracemalloc = -1;
  config->parse_argv = 1;
  config->site_import = 1;
  config->bytes_warning = 0;
  config->inspect = 0;
  config->interactive = 0;
  config->optimization_level = 0;
  config->parser_debug = 0;
  config->write_bytecode = 1;
  config->verbose = 0;
  config->quiet = 0;
  config->user_site_directory = 1;
  config->configure_c_stdio = 1;
  config->buffered_stdio = 1;
  config->legacy_windows_stdio = 0;
  config->pathconfig_warnings = 1;
  config->_install_importlib = 1;
  config->_init_main = 1;
}

// PyConfig_SetString: a copy of the text (NULL clears the field), the old value freed.
InterpreterStatus SetConfigString(PythonConfig* config, wchar_t** field, const wchar_t* text) {
  if (config == nullptr || field == nullptr) {
    Complain("PyConfig_SetString was given no config or no field, which CPython dereferences");
    return Error("PyConfig_SetString", "stand-in: NULL config or field");
  }
  const InterpreterStatus status = PreInitializeFrom(*config, "PyConfig_SetString");
  if (status.type != 0) {
    return status;
  }
  wchar_t* copy = text != nullptr ? RawCopy(text) : nullptr;
  RawFree(*field, "PyConfig_SetString");
  *field = copy;
  return Ok();
}

// PyWideStringList_Append: a copy of the item at the end.
InterpreterStatus AppendToList(WideStringList* list, const wchar_t* item) {
  if (list == nullptr || item == nullptr || list->length < 0) {
    Complain("PyWideStringList_Append was given no list or no item, which CPython dereferences");
    return Error("PyWideStringList_Append", "stand-in: NULL list or item");
  }
  Interpreter& state = State();
  if (list->items != nullptr && state.raw_blocks.count(static_cast<void*>(list->items)) == 0) {
    Complain("PyWideStringList_Append would reallocate memory the interpreter never allocated");
    return Error("PyWideStringList_Append", "stand-in: a list the interpreter never allocated");
  }
  const auto length = static_cast<size_t>(list->length);
  state.raw_blocks.erase(static_cast<void*>(list->items));
  auto** items = static_cast<wchar_t**>(
      std::realloc(static_cast<void*>(list->items), (length + 1) * sizeof(wchar_t*)));
  state.raw_blocks.insert(static_cast<void*>(items));
  items[length] = RawCopy(item);
  list->items = items;
  list->length = static_cast<PySsize>(length + 1);
  return Ok();
}

// PyConfig_Read (_PyConfig_Read with the path configuration computed): the environment's
// settings (config_read_env_vars), argv at least [""], and what the path configuration fills in
// where the configuration left it unset, module_search_paths_set among it.
InterpreterStatus ReadConfig(PythonConfig* config) {
  if (config == nullptr) {
    Complain("PyConfig_Read was given no config, which CPython dereferences");
    return Error("PyConfig_Read", "stand-in: NULL config");
  }
  const InterpreterStatus status = PreInitializeFrom(*config, "PyConfig_Read");
  if (status.type != 0) {
    return status;
  }
  if (!ValidInit(config->_config_init)) {
    Complain("PyConfig_Read was given a config that no initializer set up");
    return Error("PyConfig_Read",
                 "stand-in: the config was not set up by PyConfig_InitPythonConfig");
  }
  const int use_environment = config->use_environment;
  EnvFlag(use_environment, &config->inspect, "PYTHONINSPECT");
  if (config->pythonpath_env == nullptr && use_environment > 0) {
    const wchar_t* pythonpath = _wgetenv(L"PYTHONPATH");
    if (pythonpath != nullptr && pythonpath[0] != L'\0') {
      config->pythonpath_env = RawCopy(pythonpath);
    }
  }
  if (config->argv.length < 1) {
    (void)AppendToList(&config->argv, L"");
  }
  const PathConfig paths = ComputePaths(*config);
  if (config->module_search_paths_set == 0) {
    ClearList(&config->module_search_paths, "PyConfig_Read");
    for (const std::wstring& entry : paths.module_search) {
      (void)AppendToList(&config->module_search_paths, entry.c_str());
    }
    config->module_search_paths_set = 1;
  }
  SetIfUnset(&config->executable, paths.executable);
  SetIfUnset(&config->base_executable, paths.base_executable);
  SetIfUnset(&config->prefix, paths.prefix);
  SetIfUnset(&config->base_prefix, Text(config->prefix));
  SetIfUnset(&config->exec_prefix, Text(config->prefix));
  SetIfUnset(&config->base_exec_prefix, Text(config->exec_prefix));
  return Ok();
}

// PyConfig_Clear frees every string and list of the configuration and leaves them empty.
void ClearConfig(PythonConfig* config) {
  if (config == nullptr) {
    Complain("PyConfig_Clear was given no config, which CPython dereferences");
    return;
  }
  if (!ValidInit(config->_config_init)) {
    Complain("PyConfig_Clear was given a config that no initializer set up");
    return;
  }
  for (wchar_t** field :
       {&config->filesystem_encoding, &config->filesystem_errors, &config->pycache_prefix,
        &config->stdio_encoding, &config->stdio_errors, &config->check_hash_pycs_mode,
        &config->program_name, &config->pythonpath_env, &config->home, &config->platlibdir,
        &config->executable, &config->base_executable, &config->prefix, &config->base_prefix,
        &config->exec_prefix, &config->base_exec_prefix, &config->run_command, &config->run_module,
        &config->run_filename}) {
    RawFree(*field, "PyConfig_Clear");
    *field = nullptr;
  }
  for (WideStringList* list : {&config->orig_argv, &config->argv, &config->xoptions,
                               &config->warnoptions, &config->module_search_paths}) {
    ClearList(list, "PyConfig_Clear");
  }
}

// Py_InitializeFromConfig: the configuration read again (the path configuration only where it
// is incomplete), the C stdio configured, the thread state made; then the codecs (here only the
// sign of a standard library in the prefix: without one CPython stops in init_fs_encoding with
// the import of encodings failed and pending), os.environ, and sys with its streams as
// init_sys_streams makes them.
InterpreterStatus Initialize(const PythonConfig* config) {
  if (config == nullptr) {
    return Error("Py_InitializeFromConfig", "initialization config is NULL");
  }
  if (StandinSupportVersion() != 1) {
    return Error("Py_InitializeFromConfig", "stand-in: the support library is not its own");
  }
  Interpreter& state = State();
  if (state.initialized) {
    return Ok();
  }
  const InterpreterStatus status = PreInitializeFrom(*config, "Py_InitializeFromConfig");
  if (status.type != 0) {
    return status;
  }
  if (!ValidInit(config->_config_init)) {
    return Error("Py_InitializeFromConfig",
                 "stand-in: the config was not set up by PyConfig_InitPythonConfig");
  }
  // config_set_global_vars, as _PyConfig_Write calls it before the path configuration.
  if (config->use_environment >= 0) {
    Py_IgnoreEnvironmentFlag = config->use_environment == 0 ? 1 : 0;
  }
  const PathConfig paths = ComputePaths(*config);
  int inspect = config->inspect;
  EnvFlag(config->use_environment, &inspect, "PYTHONINSPECT");
  state.inspect = inspect > 0;
  if (config->configure_c_stdio != 0) {
    ConfigureCStdio();
  }
  state.has_thread = true;
  state.thread_state.thread_id = GetCurrentThreadId();
  if (paths.prefix.empty() || !IsFile(paths.prefix + L"\\Lib\\os.py")) {
    RaiseInstance(
        NewException(&builtins().module_not_found_error, {NewStr(L"No module named 'encodings'")}));
    return Error("init_fs_encoding", "failed to get the Python codec of the filesystem encoding");
  }
  state.code_page = StdioCodePage();
  state.os_environ = CopyEnviron();
  state.sys.Set("executable", NewStr(paths.executable));
  state.sys.Set("_base_executable", NewStr(paths.base_executable));
  for (const char* name : {"prefix", "base_prefix", "exec_prefix", "base_exec_prefix"}) {
    state.sys.Set(name, NewStr(paths.prefix));
  }
  PyObject* path = NewList();
  for (const std::wstring& entry : paths.module_search) {
    path->items.push_back(NewStr(entry));
  }
  state.sys.Set("path", path);
  PyObject* hook = NewObject(&builtins().method_type, Kind::kMethod);
  hook->text = L"excepthook";
  state.sys.Set("__excepthook__", NewRef(hook));
  state.sys.Set("excepthook", hook);
  const char* const names[3][2] = {
      {"__stdin__", "stdin"}, {"__stdout__", "stdout"}, {"__stderr__", "stderr"}};
  FILE* const files[3] = {stdin, stdout, stderr};
  for (int i = 0; i < 3; ++i) {
    PyObject* stream = NewStandardStream(_fileno(files[i]));
    state.sys.Set(names[i][0], NewRef(stream));
    state.sys.Set(names[i][1], stream);
  }
  state.initialized = true;
  return Ok();
}

PyThreadState* ThisThreadState() {
  Interpreter& state = State();
  return state.has_thread && state.thread_state.thread_id == GetCurrentThreadId()
             ? &state.thread_state
             : nullptr;
}

// Py_FinalizeEx: flush_std_files, the modules destroyed, flush_std_files again, then sys. A
// stream released on the way writes out what it still holds, as its finalizer closes it.
int Finalize(bool report_leaks) {
  Interpreter& state = State();
  if (!state.initialized) {
    return 0;
  }
  state.initialized = false;
  int status = FlushStdFiles() ? 0 : -1;
  state.modules.Clear();
  ClearError();
  if (!FlushStdFiles()) {
    status = -1;
  }
  state.sys.Clear();
  state.has_thread = false;
  if (report_leaks) {
    ReportLeftoverReferences();
  }
  return status;
}

namespace {

// Py_Exit. The caller's references stay where they are, since exit() never returns to release
// them, so they are not reported.
[[noreturn]] void Exit(int status) {
  if (Finalize(false) < 0) {
    status = 120;
  }
  std::exit(status);
}

}  // namespace

// The error indicator ---------------------------------------------------------------------------

void Raise(PyObject* type, std::wstring message) {
  RestoreError(NewRef(type), NewStr(std::move(message)), nullptr);
}

void RaiseInstance(PyObject* exception) {
  RestoreError(NewRef(exception->type), exception,
               exception->traceback != nullptr ? NewRef(exception->traceback) : nullptr);
}

void RaiseBadCall(const char* api) {
  Raise(&builtins().system_error, FromUtf8(api) + L": bad argument to internal function");
}

// PyErr_SetFromErrnoWithFilenameObject, with the subclass OSError's constructor picks.
void RaiseErrno(int error, const std::wstring& filename) {
  PyObject* type = error == EPIPE    ? &builtins().broken_pipe_error
                   : error == ENOENT ? &builtins().file_not_found_error
                                     : &builtins().os_error;
  std::wstring message =
      L"[Errno " + std::to_wstring(error) + L"] " + FromUtf8(std::strerror(error));
  if (!filename.empty()) {
    message += L": '" + filename + L"'";
  }
  Raise(type, std::move(message));
}

void TakeError(PyObject** type, PyObject** value, PyObject** traceback) {
  Interpreter& state = State();
  *type = std::exchange(state.error_type, nullptr);
  *value = std::exchange(state.error_value, nullptr);
  *traceback = std::exchange(state.error_traceback, nullptr);
}

void RestoreError(PyObject* type, PyObject* value, PyObject* traceback) {
  if (type == nullptr) {
    DecRef(value);
    DecRef(traceback);
    value = traceback = nullptr;
  }
  Interpreter& state = State();
  PyObject* old_type = std::exchange(state.error_type, type);
  PyObject* old_value = std::exchange(state.error_value, value);
  PyObject* old_traceback = std::exchange(state.error_traceback, traceback);
  DecRef(old_type);
  DecRef(old_value);
  DecRef(old_traceback);
}

void ClearError() { RestoreError(nullptr, nullptr, nullptr); }

// _PyErr_NormalizeException: a value that is not yet an instance of the type becomes the
// arguments of a new one.
void NormalizeError(PyObject** type, PyObject** value, PyObject** traceback) {
  if (*type == nullptr || !IsExceptionType(*type)) {
    return;
  }
  if (*value != nullptr && (*value)->kind == Kind::kException && IsSubtype((*value)->type, *type)) {
    return;
  }
  std::vector<PyObject*> args;
  if (*value != nullptr && (*value)->kind == Kind::kTuple) {
    for (PyObject* item : (*value)->items) {
      args.push_back(NewRef(item));
    }
    DecRef(*value);
  } else if (*value != nullptr && *value != None()) {
    args.push_back(*value);
  } else {
    DecRef(*value);
  }
  *value = NewException(*type, std::move(args));
  if (*traceback != nullptr) {
    (*value)->traceback = NewRef(*traceback);
  }
}

namespace {

// _Py_HandleSystemExit, then Py_Exit: no code or None is 0, an int is the status (-1 where it
// overflows a C long), anything else is written to sys.stderr with a newline and gives 1.
[[noreturn]] void HandleSystemExit() {
  PyObject *type, *value, *traceback;
  TakeError(&type, &value, &traceback);
  int status = 0;
  if (value != nullptr && value->kind == Kind::kException) {
    PyObject* code = SystemExitCode(value);
    DecRef(value);
    value = code;
  }
  if (value != nullptr && value != None()) {
    long code = 0;
    if (IsIntLike(value)) {
      status = ToLong(value, &code) ? static_cast<int>(code) : -1;
    } else {
      PyObject* stderr_stream = State().sys.Get("stderr");
      const bool usable = stderr_stream != nullptr && stderr_stream != None();
      if (!usable || !WriteText(stderr_stream, Str(value) + L"\n")) {
        ClearError();
        WriteToDescriptor2(Str(value) + L"\n");
      }
      status = 1;
    }
  }
  RestoreError(type, value, traceback);
  ClearError();
  Exit(status);
}

// print_exception, then _PyErr_Display's flush: the traceback's one frame with its source line,
// then the type's name and str() of the value.
void Display(PyObject* file, const PyObject* value) {
  std::wstring text;
  if (value->kind != Kind::kException) {
    text = L"TypeError: print_exception(): Exception expected for value, " + TypeName(value) +
           L" found\n";
  } else {
    if (const PyObject* tb = value->traceback; tb != nullptr) {
      text = L"Traceback (most recent call last):\n  File \"" + tb->text + L"\", line " +
             std::to_wstring(tb->line) + L", in " + tb->function + L"\n";
      if (!tb->source_line.empty()) {
        text += L"    " + tb->source_line + L"\n";
      }
    }
    const std::wstring message = Str(value);
    text += TypeName(value) + (message.empty() ? L"" : L": " + message) + L"\n";
  }
  if (!WriteText(file, text) || !FlushStream(file)) {
    ClearError();
  }
}

// PySys_WriteStderr: sys.stderr's write(), else the C runtime's standard error.
void WriteStderr(const std::wstring& text) {
  PyObject *type, *value, *traceback;
  TakeError(&type, &value, &traceback);
  PyObject* file = State().sys.Get("stderr");
  if (file == nullptr || file == None() || !WriteText(file, text)) {
    ClearError();
    WriteToDescriptor2(text);
  }
  RestoreError(type, value, traceback);
}

// handle_system_exit: a pending SystemExit ends the process, unless PyConfig.inspect asks for
// the interactive prompt afterwards; then it is shown like any other exception.
void HandleSystemExitUnlessInspecting() {
  const Interpreter& state = State();
  if (!state.inspect && state.error_type != nullptr &&
      IsSubtype(state.error_type, &builtins().system_exit)) {
    HandleSystemExit();
  }
}

}  // namespace

// _PyErr_PrintEx with sys.last_* set: the exception normalized with its traceback, handed to
// sys.excepthook; "Error in sys.excepthook:" and both exceptions when the hook itself raises,
// "sys.excepthook is missing" and the display when there is no hook.
void PrintError() {
  HandleSystemExitUnlessInspecting();
  Interpreter& state = State();
  PyObject *type, *value, *traceback;
  TakeError(&type, &value, &traceback);
  if (type == nullptr) {
    DecRef(value);
    DecRef(traceback);
    return;
  }
  NormalizeError(&type, &value, &traceback);
  if (traceback == nullptr) {
    traceback = NewRef(None());
  }
  if (value != nullptr && value->kind == Kind::kException) {
    PyObject* held = traceback == None() ? nullptr : NewRef(traceback);
    DecRef(std::exchange(value->traceback, held));
  }
  if (value == nullptr) {
    value = NewRef(None());
  }
  state.sys.Set("last_type", NewRef(type));
  state.sys.Set("last_value", NewRef(value));
  state.sys.Set("last_traceback", NewRef(traceback));
  PyObject* hook = state.sys.Get("excepthook");
  if (hook != nullptr) {
    PyObject* args = NewTuple(3);
    args->items = {NewRef(type), NewRef(value), NewRef(traceback)};
    PyObject* result = PyObject_CallObject(hook, args);
    DecRef(args);
    if (result == nullptr) {
      HandleSystemExitUnlessInspecting();
      PyObject *type2, *value2, *traceback2;
      TakeError(&type2, &value2, &traceback2);
      NormalizeError(&type2, &value2, &traceback2);
      (void)std::fflush(stdout);
      WriteStderr(L"Error in sys.excepthook:\n");
      DisplayError(type2, value2 != nullptr ? value2 : None(), traceback2);
      WriteStderr(L"\nOriginal exception was:\n");
      DisplayError(type, value, traceback);
      DecRef(type2);
      DecRef(value2);
      DecRef(traceback2);
    }
    DecRef(result);
  } else {
    WriteStderr(L"sys.excepthook is missing\n");
    DisplayError(type, value, traceback);
  }
  DecRef(type);
  DecRef(value);
  DecRef(traceback);
}

// PyErr_Display: "lost sys.stderr" on the C runtime's standard error when sys has none, nothing
// when it is None; _PyErr_Display puts the traceback on an exception that has none.
void DisplayError(PyObject* /*type*/, PyObject* value, PyObject* traceback) {
  PyObject* file = State().sys.Get("stderr");
  if (file == nullptr) {
    WriteToDescriptor2(L"lost sys.stderr\n");
    return;
  }
  if (file == None()) {
    return;
  }
  if (value->kind == Kind::kException && traceback != nullptr &&
      traceback->kind == Kind::kTraceback && value->traceback == nullptr) {
    value->traceback = NewRef(traceback);
  }
  Display(file, value);
}

// The standard streams -------------------------------------------------------------------------

// TextIOWrapper.write with newline=None, as create_stdio opens it on Windows: "\n" becomes
// "\r\n", the text is encoded, and it waits in the buffer until a line ends on a line-buffered
// stream or the buffer is full.
bool WriteText(PyObject* stream, std::wstring_view text) {
  if (stream->kind != Kind::kStream) {
    Raise(&builtins().attribute_error,
          L"'" + TypeName(stream) + L"' object has no attribute 'write'");
    return false;
  }
  if (stream->fd == 0) {
    Raise(&builtins().os_error, L"not writable");
    return false;
  }
  std::wstring translated;
  for (const wchar_t c : text) {
    translated += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  }
  stream->pending += Encode(translated, stream->console ? CP_UTF8 : State().code_page);
  const bool line_ends = text.find_first_of(L"\r\n") != std::wstring_view::npos;
  if ((stream->line_buffering && line_ends) || stream->pending.size() > kStreamBufferSize) {
    return FlushStream(stream);
  }
  return true;
}

// TextIOWrapper.flush down to the raw stream: WriteConsoleW on a console, else _write on the
// binary descriptor (FileIO's _Py_write).
bool FlushStream(PyObject* stream) {
  std::string bytes;
  bytes.swap(stream->pending);
  if (bytes.empty()) {
    return true;
  }
  if (stream->console) {
    return WriteConsole(stream->fd, bytes);
  }
  const QuietInvalidParameters quiet;
  for (size_t done = 0; done < bytes.size();) {
    const int written =
        _write(stream->fd, bytes.data() + done, static_cast<unsigned int>(bytes.size() - done));
    if (written <= 0) {
      RaiseErrno(written < 0 ? errno : EIO, L"");
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

// os.environ[name]: os.py upper-cases the names convertenviron copied on Windows, so that of two
// names differing only in case the later one is kept.
const wchar_t* EnvironValue(const std::wstring& name) {
  const auto upper = [](std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) {
      c = static_cast<wchar_t>(std::towupper(c));
    }
    return out;
  };
  const std::wstring wanted = upper(name);
  const wchar_t* value = nullptr;
  for (const std::wstring& entry : State().os_environ) {
    const size_t equals = entry.find(L'=');
    if (upper(std::wstring_view(entry).substr(0, equals)) == wanted) {
      value = entry.c_str() + equals + 1;
    }
  }
  return value;
}

void Complain(std::string_view message) {
  WriteToDescriptor2(L"stand-in: " + FromUtf8(message) + L"\n");
}

std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return wide;
}

std::string ToUtf8(std::wstring_view text) { return Encode(text, CP_UTF8); }

}  // namespace standin
