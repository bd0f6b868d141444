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

// PyConfig._config_init, the structure's first field: _PyConfig_INIT_COMPAT up to
// _PyConfig_INIT_ISOLATED.
constexpr int kConfigInitCompat = 1;
constexpr int kConfigInitIsolated = 3;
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
// getenv; else UTF-8 in UTF-8 mode (Py_UTF8Mode or PYTHONUTF8, read the same way by the
// pre-configuration); else the locale encoding, the ANSI code page. The stand-in knows no codec
// but UTF-8 and the ANSI code page.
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
  const char* utf8_mode = std::getenv("PYTHONUTF8");
  const bool utf8 = Py_UTF8Mode > 0 || (utf8_mode != nullptr && std::strcmp(utf8_mode, "1") == 0);
  return utf8 ? CP_UTF8 : GetACP();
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

// A standard stream as create_stdio makes it, or None where is_valid_fd finds no descriptor.
// _io_open_impl takes _WindowsConsoleIO where _PyIO_get_console_type sees a console (always
// UTF-8) and FileIO elsewhere, whose __init__ sets the descriptor to O_BINARY; the text layer
// is line-buffered on a console and for standard error, block-buffered otherwise.
PyObject* NewStandardStream(int fd) {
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

PyObject* ListOfStr(const std::wstring& joined) {
  PyObject* list = NewList();
  for (size_t start = 0; start <= joined.size();) {
    const size_t end = std::min(joined.find(L';', start), joined.size());
    list->items.push_back(NewStr(joined.substr(start, end - start)));
    start = end + 1;
  }
  return list;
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

// _PyConfig_InitCompatConfig zeroes the structure and marks it compat; it allocates nothing.
void InitConfig(PyConfigStorage* config) {
  std::memset(config->bytes, 0, sizeof config->bytes);
  std::memcpy(config->bytes, &kConfigInitCompat, sizeof kConfigInitCompat);
}

// PyConfig_Clear frees the strings and lists the configuration holds. A compat configuration
// holds none, and Py_InitializeFromConfig copies the caller's rather than filling it, so nothing
// is freed here; a structure no initializer set up would have CPython free stray pointers.
void ClearConfig(PyConfigStorage* config) {
  int config_init = 0;
  std::memcpy(&config_init, config->bytes, sizeof config_init);
  if (config_init < kConfigInitCompat || config_init > kConfigInitIsolated) {
    Complain("PyConfig_Clear was given a config that no initializer set up");
  }
}

// calculate_path and calculate_module_search_path in PC/getpathp.c, with no registry entries and
// no PYTHONPATH: the zip beside the library, the home's (or else ".") DLLs and lib, and last the
// executable's folder, which is where the script is found.
std::wstring ComputeSearchPath() {
  const Interpreter& state = State();
  const std::wstring prefix = state.home.empty() ? L"." : state.home;
  std::wstring zip = OwnPath();
  zip = zip.substr(0, zip.find_last_of(L'.')) + L".zip";
  return zip + L";" + prefix + L"\\DLLs;" + prefix + L"\\lib;" + Folder(ModulePath(nullptr));
}

// Py_InitializeFromConfig: the path configuration, then the codecs (here only the sign of a
// standard library in the home: without one CPython stops in init_fs_encoding), os.environ,
// then sys and its streams as init_sys_streams makes them.
InterpreterStatus Initialize(const PyConfigStorage* config) {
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
  int config_init = 0;
  std::memcpy(&config_init, config->bytes, sizeof config_init);
  if (config_init < kConfigInitCompat || config_init > kConfigInitIsolated) {
    return Error("Py_InitializeFromConfig",
                 "stand-in: the config was not set up by _PyConfig_InitCompatConfig");
  }
  state.search_path = ComputeSearchPath();
  if (state.home.empty() || !IsFile(state.home + L"\\Lib\\os.py")) {
    return Error("init_fs_encoding", "failed to get the Python codec of the filesystem encoding");
  }
  state.code_page = StdioCodePage();
  state.os_environ = CopyEnviron();
  const std::wstring executable = ModulePath(nullptr);
  state.sys.Set("executable", NewStr(executable));
  state.sys.Set("_base_executable", NewStr(executable));
  state.sys.Set("prefix", NewStr(state.home));
  state.sys.Set("path", ListOfStr(state.search_path));
  const char* const names[3][2] = {
      {"__stdin__", "stdin"}, {"__stdout__", "stdout"}, {"__stderr__", "stderr"}};
  for (int fd = 0; fd < 3; ++fd) {
    PyObject* stream = NewStandardStream(fd);
    state.sys.Set(names[fd][0], NewRef(stream));
    state.sys.Set(names[fd][1], stream);
  }
  state.initialized = true;
  return Ok();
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
  if (report_leaks) {
    ReportLeftoverReferences();
  }
  return status;
}

// Py_Exit. The caller's references stay where they are, since exit() never returns to release
// them, so they are not reported.
void Exit(int status) {
  if (Finalize(false) < 0) {
    status = 120;
  }
  std::exit(status);
}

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

}  // namespace

// PyErr_PrintEx: SystemExit ends the process; anything else is shown on sys.stderr, nowhere when
// that is None, and on the C runtime's standard error as "lost sys.stderr" when it is gone.
void PrintError() {
  Interpreter& state = State();
  if (state.error_type != nullptr && IsSubtype(state.error_type, &builtins().system_exit)) {
    HandleSystemExit();
  }
  PyObject *type, *value, *traceback;
  TakeError(&type, &value, &traceback);
  if (type == nullptr) {
    DecRef(value);
    DecRef(traceback);
    return;
  }
  NormalizeError(&type, &value, &traceback);
  PyObject* file = state.sys.Get("stderr");
  if (file == nullptr) {
    WriteToDescriptor2(L"lost sys.stderr\n");
  } else if (file != None() && value != nullptr) {
    Display(file, value);
  }
  DecRef(type);
  DecRef(value);
  DecRef(traceback);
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
