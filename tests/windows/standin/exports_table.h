// A TEST FIXTURE, NOT AN INTERPRETER: the python310.dll the Windows end-to-end tests give the
// launcher. This is the part of CPython 3.10's C interface that the launcher binds by name, as
// one table: the fixture exports exactly these entries, and a host binds each of them with
// GetProcAddress by expanding the same table. Signatures are CPython's; PyConfig is opaque.
#pragma once

#include <stdint.h>
#include <wchar.h>

extern "C" {
typedef intptr_t Py_ssize_t;
typedef struct _object PyObject;
// Returned and passed by value, laid out as CPython 3.10 does.
typedef struct {
  int _type;  // 0 ok, 1 error, 2 exit
  const char* func;
  const char* err_msg;
  int exitcode;
} PyStatus;
}

// X(return type, name, parameter list)
#define STANDIN_PYTHON_FUNCTIONS(X)                                                               \
  X(void, Py_SetPythonHome, (const wchar_t* home))                                                \
  X(void, _PyConfig_InitCompatConfig, (void* config))                                             \
  X(PyStatus, Py_InitializeFromConfig, (const void* config))                                      \
  X(int, PyStatus_Exception, (PyStatus status))                                                   \
  X(void, PyConfig_Clear, (void* config))                                                         \
  X(int, Py_FinalizeEx, (void))                                                                   \
  X(void, Py_Exit, (int status))                                                                  \
  X(wchar_t*, Py_GetPath, (void))                                                                 \
  X(PyObject*, PyImport_ImportModule, (const char* name))                                         \
  X(PyObject*, PyObject_GetAttrString, (PyObject * object, const char* name))                     \
  X(int, PyCallable_Check, (PyObject * object))                                                   \
  X(PyObject*, PyObject_CallObject, (PyObject * callable, PyObject * args))                       \
  X(PyObject*, PyObject_Type, (PyObject * object))                                                \
  X(unsigned long, PyType_GetFlags, (PyObject * type))                                            \
  X(PyObject*, PyTuple_New, (Py_ssize_t size))                                                    \
  X(int, PyTuple_SetItem, (PyObject * tuple, Py_ssize_t index, PyObject * item))                  \
  X(PyObject*, PyUnicode_FromWideChar, (const wchar_t* text, Py_ssize_t size))                    \
  X(int, PyUnicode_Compare, (PyObject * left, PyObject * right))                                  \
  X(long, PyLong_AsLong, (PyObject * object))                                                     \
  X(Py_ssize_t, PyList_Size, (PyObject * list))                                                   \
  X(PyObject*, PyList_GetItem, (PyObject * list, Py_ssize_t index))                               \
  X(int, PyList_Insert, (PyObject * list, Py_ssize_t index, PyObject * item))                     \
  X(PyObject*, PySys_GetObject, (const char* name))                                               \
  X(int, PySys_SetObject, (const char* name, PyObject* value))                                    \
  X(int, PyFile_WriteObject, (PyObject * object, PyObject * file, int flags))                     \
  X(int, PyFile_WriteString, (const char* text, PyObject* file))                                  \
  X(void, PyErr_Print, (void))                                                                    \
  X(PyObject*, PyErr_Occurred, (void))                                                            \
  X(void, PyErr_Clear, (void))                                                                    \
  X(int, PyErr_ExceptionMatches, (PyObject * type))                                               \
  X(void, PyErr_Fetch, (PyObject * *type, PyObject * *value, PyObject * *traceback))              \
  X(void, PyErr_NormalizeException, (PyObject * *type, PyObject * *value, PyObject * *traceback)) \
  X(void, PyErr_Restore, (PyObject * type, PyObject * value, PyObject * traceback))               \
  X(void, Py_IncRef, (PyObject * object))                                                         \
  X(void, Py_DecRef, (PyObject * object))

// X(type, name)
#define STANDIN_PYTHON_DATA(X) \
  X(int, Py_UTF8Mode)          \
  X(PyObject, _Py_NoneStruct)  \
  X(PyObject*, PyExc_SystemExit)

// Type flag bits the launcher tests, as CPython 3.10 numbers them.
inline constexpr unsigned long STANDIN_TPFLAGS_LONG_SUBCLASS = 1UL << 24;
inline constexpr unsigned long STANDIN_TPFLAGS_LIST_SUBCLASS = 1UL << 25;
inline constexpr unsigned long STANDIN_TPFLAGS_TUPLE_SUBCLASS = 1UL << 26;
inline constexpr unsigned long STANDIN_TPFLAGS_UNICODE_SUBCLASS = 1UL << 28;
inline constexpr unsigned long STANDIN_TPFLAGS_BASE_EXC_SUBCLASS = 1UL << 30;
inline constexpr unsigned long STANDIN_TPFLAGS_TYPE_SUBCLASS = 1UL << 31;
