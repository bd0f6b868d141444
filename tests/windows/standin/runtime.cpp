// The stand-in's running state: start-up and shutdown, sys, the error indicator and how text
// reaches descriptors 1 and 2. Everything goes through this DLL's own C runtime (ucrt), whose
// descriptor table and environment are separate from the launcher's.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "standin.h"

// ucrt has it; mingw-w64's headers do not declare it.
extern "C" __declspec(dllimport) _invalid_parameter_handler
    __cdecl _set_thread_local_invalid_parameter_handler(_invalid_parameter_handler handler);

namespace standin {
namespace {

constexpr int kConfigInitCompat = 1;  // PyConfig._config_init, the struct's first field
constexpr int kConfigInitIsolated = 3;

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

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring Prefix() {
  const Interpreter& state = State();
  return state.home != nullptr ? std::wstring(state.home) : Folder(ExecutablePath());
}

bool IsUtf8CodecName(std::wstring name) {
  for (wchar_t& c : name) {
    c = c == L'_' ? L'-' : static_cast<wchar_t>(towlower(c));
  }
  return name == L"utf-8" || name == L"utf8" || name == L"u8" || name == L"cp65001";
}

// PYTHONIOENCODING first, then UTF-8 mode, read as CPython reads them: _wgetenv for the first,
// whose wide table ucrt builds from the process environment on first use (here, so a putenv
// before initialization counts), and getenv for PYTHONUTF8, whose narrow table ucrt copied
// when it was loaded.
bool StdioIsUtf8() {
  const wchar_t* variable = _wgetenv(L"PYTHONIOENCODING");
  const std::wstring setting = variable != nullptr ? variable : L"";
  const std::wstring codec = setting.substr(0, setting.find(L':'));
  if (!codec.empty()) {
    return IsUtf8CodecName(codec);
  }
  const char* utf8_mode = std::getenv("PYTHONUTF8");
  return Py_UTF8Mode > 0 || (utf8_mode != nullptr && std::strcmp(utf8_mode, "1") == 0);
}

std::string Encode(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const UINT code_page = State().utf8 ? CP_UTF8 : CP_ACP;
  const bool has_default = code_page != CP_UTF8 && GetACP() != CP_UTF8;
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0,
                                       has_default ? "?" : nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), length, bytes.data(), size,
                      has_default ? "?" : nullptr, nullptr);
  return bytes;
}

// Text as TextIOWrapper hands it to its descriptor: "\n" becomes "\r\n"; a descriptor still in
// text mode (a console) gets "\n" and the C runtime adds the "\r". Returns 0 or errno.
int WriteDescriptor(int fd, std::wstring_view text) {
  std::wstring translated;
  for (wchar_t c : text) {
    if (c == L'\n' && IsBinaryDescriptor(fd)) {
      translated += L'\r';
    }
    translated += c;
  }
  const std::string bytes = Encode(translated);
  const QuietInvalidParameters quiet;
  for (size_t done = 0; done < bytes.size();) {
    const int written = _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
    if (written <= 0) {
      return written < 0 ? errno : EIO;
    }
    done += static_cast<size_t>(written);
  }
  return 0;
}

PyObject* NewStream(int fd) {
  PyObject* stream = NewObject(&builtins().stream_type, Kind::kStream);
  stream->fd = fd;
  return stream;
}

// What CPython writes on descriptor 2 before it gives up for want of its codecs.
void DumpPathConfig() {
  const auto config_text = [](const wchar_t* text) {
    if (text == nullptr) {
      return std::wstring(L"(not set)");
    }
    std::wstring out(L"'");
    for (; *text != L'\0'; ++text) {
      wchar_t escape[16];
      if (*text == L'\'') {
        out += L"\\'";
      } else if (*text >= 0x20 && *text < 0x7f) {
        out += *text;
      } else {
        std::swprintf(escape, 16, *text <= 0xff ? L"\\x%02x" : L"\\u%04x",
                      static_cast<unsigned>(*text));
        out += escape;
      }
    }
    return out + L"'";
  };
  const Interpreter& state = State();
  std::wstring text = L"Python path configuration:\n";
  text += L"  PYTHONHOME = " + config_text(state.home) + L"\n";
  text += L"  PYTHONPATH = " + config_text(_wgetenv(L"PYTHONPATH")) + L"\n";
  text += L"  program name = 'python'\n  isolated = 0\n  environment = 1\n";
  text += L"  user site = 1\n  import site = 1\n";
  for (const char* name : {"_base_executable", "base_prefix", "base_exec_prefix", "platlibdir",
                           "executable", "prefix", "exec_prefix"}) {
    const PyObject* value = state.sys.Get(name);
    text += L"  sys." + FromUtf8(name) + L" = " +
            (value != nullptr ? Repr(value, true) : std::wstring(L"(not set)")) + L"\n";
  }
  text += L"  sys.path = [\n";
  for (const PyObject* entry : state.sys.Get("path")->items) {
    text += L"    " + Repr(entry, true) + L",\n";
  }
  text += L"  ]\n";
  WriteDescriptor(2, text);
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

void SetUpSys() {
  Interpreter& state = State();
  const std::wstring prefix = Prefix();
  state.sys.Set("executable", NewStr(state.executable));
  state.sys.Set("_base_executable", NewStr(state.executable));
  for (const char* name : {"prefix", "base_prefix", "exec_prefix", "base_exec_prefix"}) {
    state.sys.Set(name, NewStr(prefix));
  }
  state.sys.Set("platlibdir", NewStr(L"lib"));
  state.sys.Set("path", ListOfStr(state.search_path));
}

// The standard streams as CPython makes them: a console keeps its mode (CPython writes it through
// WindowsConsoleIO), anything else gets FileIO's O_BINARY; a missing descriptor gives None.
void SetUpStreams() {
  Interpreter& state = State();
  const char* names[3][2] = {
      {"stdin", "__stdin__"}, {"stdout", "__stdout__"}, {"stderr", "__stderr__"}};
  const QuietInvalidParameters quiet;
  for (int fd = 0; fd < 3; ++fd) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    PyObject* stream = nullptr;
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN) {
      DWORD mode = 0;
      if (GetConsoleMode(handle, &mode) == 0) {
        _setmode(fd, _O_BINARY);
        state.binary[fd] = true;
      }
      stream = NewStream(fd);
    } else {
      stream = NewRef(None());
    }
    state.sys.Set(names[fd][0], NewRef(stream));
    state.sys.Set(names[fd][1], stream);
  }
}

// site adds the prefix and its site-packages, where they exist.
void AddSiteEntries() {
  PyObject* path = State().sys.Get("path");
  const std::wstring prefix = Prefix();
  for (const std::wstring& folder : {prefix, prefix + L"\\Lib\\site-packages"}) {
    if (IsDirectory(folder)) {
      wchar_t full[MAX_PATH * 4];
      const DWORD length = GetFullPathNameW(folder.c_str(), MAX_PATH * 4, full, nullptr);
      path->items.push_back(
          NewStr(length > 0 && length < MAX_PATH * 4 ? std::wstring(full, length) : folder));
    }
  }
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

// Start-up and shutdown -------------------------------------------------------------------------

void MarkConfig(void* config) { std::memcpy(config, &kConfigInitCompat, sizeof(int)); }

std::wstring ComputeSearchPath() {
  const std::wstring prefix = Prefix();
  std::wstring zip = OwnPath();
  zip = zip.substr(0, zip.find_last_of(L'.')) + L".zip";
  return zip + L";" + prefix + L"\\DLLs;" + prefix + L"\\lib;" + Folder(ExecutablePath());
}

PyStatus Initialize(const void* config) {
  if (StandinSupportVersion() != 1) {
    return PyStatus{1, "Py_InitializeFromConfig", "stand-in: the support library is not its own",
                    0};
  }
  Interpreter& state = State();
  if (state.initialized) {
    return PyStatus{0, nullptr, nullptr, 0};
  }
  int config_init = 0;
  if (config != nullptr) {
    std::memcpy(&config_init, config, sizeof(int));
  }
  if (config_init < kConfigInitCompat || config_init > kConfigInitIsolated) {
    return PyStatus{1, "Py_InitializeFromConfig",
                    "stand-in: the config was not set up by _PyConfig_InitCompatConfig", 0};
  }
  state.utf8 = StdioIsUtf8();
  state.executable = ExecutablePath();
  state.search_path = ComputeSearchPath();
  SetUpSys();
  if (state.home == nullptr || !IsFile(std::wstring(state.home) + L"\\Lib\\os.py")) {
    DumpPathConfig();
    RaiseInstance(
        NewException(&builtins().module_not_found_error, {NewStr(L"No module named 'encodings'")}));
    state.core_only = true;
    return PyStatus{1, "init_fs_encoding",
                    "failed to get the Python codec of the filesystem encoding", 0};
  }
  SetUpStreams();
  AddSiteEntries();
  state.initialized = true;
  return PyStatus{0, nullptr, nullptr, 0};
}

int Finalize(bool report_leaks) {
  Interpreter& state = State();
  if (!state.initialized && !state.core_only) {
    return 0;
  }
  const bool report = report_leaks && state.initialized;
  ClearError();
  state.modules.Clear();
  state.sys.Clear();
  state.initialized = false;
  state.core_only = false;
  if (report) {
    ReportLeftoverReferences();
  }
  return 0;
}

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
  if (*traceback != nullptr && (*traceback)->kind == Kind::kTraceback) {
    (*value)->traceback = NewRef(*traceback);
  }
}

namespace {

// SystemExit ends the process, as CPython's PyErr_Print does: None is 0, an int is the status,
// anything else is printed to stderr and gives 1.
[[noreturn]] void HandleSystemExit() {
  PyObject *type, *value, *traceback;
  TakeError(&type, &value, &traceback);
  int status = 0;
  if (value != nullptr && value->kind == Kind::kException) {
    PyObject* code = ExceptionCode(value);
    DecRef(value);
    value = code;
  }
  if (value != nullptr && value != None()) {
    long code = 0;
    if (IsIntLike(value)) {
      status = ToLong(value, &code) ? static_cast<int>(code) : -1;
    } else {
      PyObject* stderr_stream = State().sys.Get("stderr");
      if (stderr_stream == nullptr || !WriteToFile(stderr_stream, value, true)) {
        WriteDescriptor(2, Str(value));
      }
      WriteDescriptor(2, L"\n");
      status = 1;
    }
  }
  DecRef(type);
  DecRef(value);
  DecRef(traceback);
  ClearError();
  Exit(status);
}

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
  if (!WriteText(file, text)) {
    ClearError();
  }
}

}  // namespace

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
  state.sys.Set("last_type", NewRef(type));
  state.sys.Set("last_value", NewRef(value));
  state.sys.Set("last_traceback", NewRef(traceback != nullptr ? traceback : None()));
  PyObject* file = state.sys.Get("stderr");
  if (file == nullptr) {
    WriteDescriptor(2, L"lost sys.stderr\n");
  } else if (file != None()) {
    Display(file, value);
  }
  DecRef(type);
  DecRef(value);
  DecRef(traceback);
}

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

// Text output -----------------------------------------------------------------------------------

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
  const int error = WriteDescriptor(stream->fd, text);
  if (error != 0) {
    RaiseErrno(error, L"");
    return false;
  }
  return true;
}

bool WriteToFile(PyObject* file, const PyObject* object, bool raw) {
  if (file == nullptr) {
    Raise(&builtins().type_error, L"writeobject with NULL file");
    return false;
  }
  return WriteText(file, raw ? Str(object) : Repr(object));
}

void Complain(std::string_view message) {
  WriteDescriptor(2, L"stand-in: " + FromUtf8(message) + L"\n");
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

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring ExecutablePath() { return ModulePath(nullptr); }

bool IsBinaryDescriptor(int fd) { return fd >= 3 || (fd >= 0 && State().binary[fd]); }

void SetBinaryDescriptor(int fd) {
  if (fd >= 0 && fd < 3) {
    State().binary[fd] = true;
  }
}

}  // namespace standin
