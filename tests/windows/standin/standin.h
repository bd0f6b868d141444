// Inside the python310.dll test fixture (a stand-in, not an interpreter): its objects, its one
// running state, and the helpers its exports are made of. Only PyObject pointers leave the DLL.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exports_table.h"

// The exports, declared from the one table so that every definition must match it.
#define STANDIN_DECLARE_FUNCTION(type, name, parameters) \
  extern "C" __declspec(dllexport) type name parameters;
#define STANDIN_DECLARE_DATA(type, name) extern "C" __declspec(dllexport) type name;
STANDIN_PYTHON_FUNCTIONS(STANDIN_DECLARE_FUNCTION)
STANDIN_PYTHON_DATA(STANDIN_DECLARE_DATA)
#undef STANDIN_DECLARE_FUNCTION
#undef STANDIN_DECLARE_DATA

// From the support library in the environment's Library/bin.
extern "C" __declspec(dllimport) int StandinSupportVersion();

namespace standin {

enum class Kind : unsigned char {
  kNone,
  kBool,
  kInt,
  kFloat,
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

// Names bound to owned references, in insertion order (sys, sys.modules, module attributes).
class Namespace {
 public:
  PyObject* Get(std::string_view name) const;
  void Set(std::string_view name, PyObject* value);  // takes a new reference
  void Erase(std::string_view name);
  void Clear();
  const std::vector<std::pair<std::string, PyObject*>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, PyObject*>> entries_;
};

}  // namespace standin

// Every object, static or allocated. The launcher only ever handles pointers to it.
struct _object {
  _object() : _object(nullptr, standin::Kind::kNone, false) {}
  _object(PyObject* type_object, standin::Kind object_kind, bool static_object)
      : type(type_object), kind(object_kind), is_static(static_object) {}

  Py_ssize_t refs = 1;
  PyObject* type;
  standin::Kind kind;
  bool is_static;
  std::wstring text;              // str value, int digits, float text, names, a file's path
  std::vector<PyObject*> items;   // owned: tuple and list items, exception args, a method's self
  standin::Namespace attributes;  // a module's
  unsigned long flags = 0;        // a type's
  PyObject* base = nullptr;       // a type's
  std::shared_ptr<const standin::Script> script;  // a module's and its main's
  int fd = -1;                                    // a stream's descriptor
  PyObject* traceback = nullptr;                  // owned: where an exception was raised
  int line = 0;                                   // a traceback's
  std::wstring function;                          // a traceback's
  std::wstring source_line;                       // a traceback's
};

namespace standin {

// --- objects.cpp -------------------------------------------------------------------------------

struct Builtins {
  PyObject type, none_type, bool_type, int_type, float_type, str_type, tuple_type, list_type,
      module_type, function_type, method_type, stream_type, traceback_type;
  PyObject base_exception, exception, system_exit, runtime_error, import_error,
      module_not_found_error, attribute_error, type_error, arithmetic_error, overflow_error,
      lookup_error, index_error, system_error, os_error, connection_error, broken_pipe_error,
      file_not_found_error, value_error;
  PyObject true_object, false_object;
};
Builtins& builtins();
PyObject* None();

PyObject* NewObject(PyObject* type, Kind kind);
PyObject* NewStr(std::wstring text);
PyObject* NewInt(long long value);
PyObject* NewIntFromDigits(std::wstring digits);  // an optional '-' then decimal digits
PyObject* NewFloat(std::wstring text);
PyObject* NewBool(bool value);
PyObject* NewTuple(Py_ssize_t size);
PyObject* NewList();
PyObject* NewException(PyObject* type, std::vector<PyObject*> args);  // takes the args
PyObject* NewTraceback(const std::wstring& file, int line, std::wstring function,
                       std::wstring source_line);
PyObject* NewRef(PyObject* object);  // adds a reference and hands it on

void IncRef(PyObject* object);
void DecRef(PyObject* object);  // accepts null
// False, with a complaint, for a released object handed back to the interpreter.
bool Usable(PyObject* object, const char* api);

bool IsSubtype(const PyObject* type, const PyObject* base);
bool IsInstance(const PyObject* object, const PyObject* type);
bool IsExceptionType(const PyObject* object);
bool IsIntLike(const PyObject* object);  // int or bool
std::wstring TypeName(const PyObject* object);

std::wstring Str(const PyObject* object);
std::wstring Repr(const PyObject* object, bool ascii_only = false);
// SystemExit's code: None, its one argument, or the tuple of them. A new reference.
PyObject* ExceptionCode(const PyObject* exception);
// A 32-bit C long, or false when the int does not fit.
bool ToLong(const PyObject* object, long* value);

// Leak report over all objects still alive; the interpreter's own references are gone by then.
void ReportLeftoverReferences();

// --- runtime.cpp -------------------------------------------------------------------------------

struct Interpreter {
  const wchar_t* home = nullptr;  // the caller's string, read whenever it is needed
  bool initialized = false;
  bool core_only = false;  // initialization failed after the core was up
  bool utf8 = false;       // how stdio text is encoded; otherwise the ANSI code page
  bool binary[3] = {false, false, false};
  std::wstring executable;
  std::wstring search_path;  // what Py_GetPath hands out
  Namespace sys;
  Namespace modules;
  PyObject* error_type = nullptr;  // the error indicator, owned
  PyObject* error_value = nullptr;
  PyObject* error_traceback = nullptr;
  std::vector<std::unique_ptr<PyObject>> heap;  // never freed, so a late release is caught
};
Interpreter& State();

PyStatus Initialize(const void* config);
void MarkConfig(void* config);
int Finalize(bool report_leaks);
[[noreturn]] void Exit(int status);
std::wstring ComputeSearchPath();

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

// Keeps a bad descriptor from ending the process inside the C runtime, as CPython does.
class QuietInvalidParameters {
 public:
  QuietInvalidParameters();
  ~QuietInvalidParameters();
  QuietInvalidParameters(const QuietInvalidParameters&) = delete;
  QuietInvalidParameters& operator=(const QuietInvalidParameters&) = delete;

 private:
  void (*previous_)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t);
};

// Writes text as the stream's TextIOWrapper would; false with OSError set when the write fails.
bool WriteText(PyObject* stream, std::wstring_view text);
bool WriteToFile(PyObject* file, const PyObject* object, bool raw);
void Complain(std::string_view message);  // "stand-in: ..." on descriptor 2
std::wstring FromUtf8(std::string_view text);
std::string ToUtf8(std::wstring_view text);
std::wstring ExecutablePath();
bool IsBinaryDescriptor(int fd);
void SetBinaryDescriptor(int fd);

// --- fixture_module.cpp ------------------------------------------------------------------------

PyObject* ImportModule(const char* name);
PyObject* CallMain(PyObject* function, PyObject* args);
PyObject* ModuleAttribute(PyObject* module, const char* name);

}  // namespace standin
