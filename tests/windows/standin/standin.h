// A TEST FIXTURE, NOT AN INTERPRETER: the inside of the python310.dll that the Windows end-to-end
// tests give the launcher. Its exports are the launcher's own binding list, so every definition
// must match the launcher's declaration and the DLL exports nothing else. Only PyObject pointers
// leave it; its objects, its one running state and the helpers its exports are made of stay here.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/python_api_list.h"

#define STANDIN_DECLARE_FUNCTION(type, name, parameters) \
  extern "C" __declspec(dllexport) type name parameters;
#define STANDIN_DECLARE_VARIABLE(type, name) extern "C" __declspec(dllexport) type name;
PYTHON_API_FUNCTIONS(STANDIN_DECLARE_FUNCTION)
PYTHON_API_OWN_TYPED_FUNCTIONS(STANDIN_DECLARE_FUNCTION)
PYTHON_API_VARIABLES(STANDIN_DECLARE_VARIABLE)
#undef STANDIN_DECLARE_FUNCTION
#undef STANDIN_DECLARE_VARIABLE

// From the support library in the environment's Library/bin.
extern "C" __declspec(dllimport) int StandinSupportVersion();

namespace standin {

enum class Kind : unsigned char {
  kNone,
  kBool,
  kInt,
  kStr,
  kTuple,
  kList,
  kType,
  kModule,
  kFunction,
  kMethod,
  kStream,
  kException,
  kTraceback,
};

struct Script;

// Names bound to owned references, in insertion order: sys and sys.modules.
class Namespace {
 public:
  PyObject* Get(std::string_view name) const;
  void Set(std::string_view name, PyObject* value);  // takes the reference
  void Erase(std::string_view name);
  void Clear();

 private:
  std::vector<std::pair<std::string, PyObject*>> entries_;
};

}  // namespace standin

// The interpreter's one thread state, which only ever leaves as an address.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the launcher declares PyThreadState by this name.
struct _ts {
  unsigned long thread_id = 0;
};

// Every object, static or allocated. The launcher only ever handles pointers to it.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the launcher declares PyObject by this name.
struct _object {
  _object() : _object(nullptr, standin::Kind::kNone, false) {}
  _object(PyObject* type_object, standin::Kind object_kind, bool static_object)
      : type(type_object), kind(object_kind), is_static(static_object) {}

  PySsize refs = 1;
  PyObject* type;
  standin::Kind kind;
  bool is_static;
  // A str's value, an int's digits, the name of a type, module or function, a traceback's file.
  std::wstring text;
  // Owned: tuple and list items, exception arguments, a module's main, a method's object.
  std::vector<PyObject*> items;
  unsigned long flags = 0;                        // a type's
  PyObject* base = nullptr;                       // a type's
  std::shared_ptr<const standin::Script> script;  // a module's and its main's
  PyObject* traceback = nullptr;                  // an exception's, owned
  int line = 0;                                   // a traceback's
  std::wstring function;                          // a traceback's
  std::wstring source_line;                       // a traceback's; empty for bytecode
  // A stream's: its descriptor, whether that is a console, and the encoded text not yet written.
  int fd = -1;
  bool console = false;
  bool line_buffering = false;
  std::string pending;
};

namespace standin {

// --- objects.cpp -------------------------------------------------------------------------------

struct Builtins {
  PyObject type, none_type, bool_type, int_type, str_type, tuple_type, list_type, module_type,
      function_type, method_type, stream_type, traceback_type;
  PyObject base_exception, exception, system_exit, runtime_error, import_error,
      module_not_found_error, attribute_error, type_error, arithmetic_error, overflow_error,
      lookup_error, index_error, system_error, os_error, connection_error, broken_pipe_error,
      file_not_found_error;
  PyObject true_object, false_object, none_object;
};
Builtins& builtins();
PyObject* None();

PyObject* NewObject(PyObject* type, Kind kind);
PyObject* NewStr(std::wstring text);
PyObject* NewInt(std::wstring digits);  // an optional sign, then decimal digits
PyObject* NewBool(bool value);
PyObject* NewTuple(PySsize size);
PyObject* NewList();
PyObject* NewException(PyObject* type, std::vector<PyObject*> args);  // takes the arguments
PyObject* NewRef(PyObject* object);  // adds a reference and hands it on

void IncRef(PyObject* object);
void DecRef(PyObject* object);  // accepts null
// False, with a complaint, for a released object handed back to the interpreter.
bool Usable(const PyObject* object, const char* api);

bool IsSubtype(const PyObject* type, const PyObject* base);
bool IsInstance(const PyObject* object, const PyObject* type);
bool IsExceptionType(const PyObject* object);
bool IsIntLike(const PyObject* object);  // int or bool
std::wstring TypeName(const PyObject* object);

std::wstring Str(const PyObject* object);
std::wstring Repr(const PyObject* object);
// A 32-bit C long, or false when the int does not fit.
bool ToLong(const PyObject* object, long* value);

// Names what is still alive once the interpreter's own references are gone.
void ReportLeftoverReferences();

// --- runtime.cpp -------------------------------------------------------------------------------

struct Interpreter {
  bool preinitialized = false;
  bool utf8_mode = false;      // the pre-configuration's, as the runtime keeps it
  bool initialized = false;    // the main interpreter runs
  bool has_thread = false;     // its thread state exists: from early in the start to the end
  PyThreadState thread_state;  // what PyGILState_GetThisThreadState hands out
  bool inspect = false;        // PyConfig.inspect of the running interpreter
  unsigned int code_page = 0;  // of the standard streams that are not a console
  std::vector<std::wstring> os_environ;  // os.environ as convertenviron copied it
  Namespace sys;
  Namespace modules;
  PyObject* error_type = nullptr;  // the error indicator, owned
  PyObject* error_value = nullptr;
  PyObject* error_traceback = nullptr;
  std::vector<std::unique_ptr<PyObject>> heap;  // never freed, so that a late release is caught
  std::set<const void*> raw_blocks;  // what the configuration calls allocated and not yet freed
};
Interpreter& State();

InterpreterStatus PreInitialize(const PythonPreConfig* config);
void InitPreConfig(PythonPreConfig* config);
void InitConfig(PythonConfig* config);
InterpreterStatus SetConfigString(PythonConfig* config, wchar_t** field, const wchar_t* text);
InterpreterStatus AppendToList(WideStringList* list, const wchar_t* item);
InterpreterStatus ReadConfig(PythonConfig* config);
void ClearConfig(PythonConfig* config);
InterpreterStatus Initialize(const PythonConfig* config);
int Finalize(bool report_leaks);
PyThreadState* ThisThreadState();

// The error indicator. Errors raised by C code carry their message unnormalized, as CPython's.
void Raise(PyObject* type, std::wstring message);
void RaiseInstance(PyObject* exception);  // takes the instance
void RaiseBadCall(const char* api);
void RaiseErrno(int error, const std::wstring& filename);
void TakeError(PyObject** type, PyObject** value, PyObject** traceback);
void RestoreError(PyObject* type, PyObject* value, PyObject* traceback);
void ClearError();
void NormalizeError(PyObject** type, PyObject** value, PyObject** traceback);
void PrintError();
// PyErr_Display: the exception on sys.stderr, nowhere when that is missing or None.
void DisplayError(PyObject* type, PyObject* value, PyObject* traceback);
// SystemExit's code attribute, as SystemExit.__init__ sets it. A new reference.
PyObject* SystemExitCode(const PyObject* exception);

// Keeps a bad descriptor from ending the process inside the C runtime, as CPython's
// _Py_BEGIN_SUPPRESS_IPH does.
class QuietInvalidParameters {
 public:
  QuietInvalidParameters();
  ~QuietInvalidParameters();
  QuietInvalidParameters(const QuietInvalidParameters&) = delete;
  QuietInvalidParameters& operator=(const QuietInvalidParameters&) = delete;

 private:
  void (*previous_)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t);
};

// A standard stream's write() and flush(); false with the error set when they fail.
bool WriteText(PyObject* stream, std::wstring_view text);
bool FlushStream(PyObject* stream);
// os.environ[name], or null.
const wchar_t* EnvironValue(const std::wstring& name);
void Complain(std::string_view message);  // "stand-in: ..." straight to descriptor 2
std::wstring FromUtf8(std::string_view text);
std::string ToUtf8(std::wstring_view text);

// --- fixture_module.cpp ------------------------------------------------------------------------

PyObject* ImportModule(const char* name);
// Calls one of the script's functions (main, or the excepthook it installs) with a tuple.
PyObject* CallFunction(PyObject* function, PyObject* args);
PyObject* ModuleAttribute(PyObject* module, const char* name);

}  // namespace standin
