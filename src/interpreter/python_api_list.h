// The functions and variables of CPython 3.10's library that the launcher binds by name, as one
// list. The launcher's binding table and the Windows tests' interpreter stand-in both expand it,
// so the two cannot drift, and where CPython's headers are present a compile-time check holds
// every entry of the first list to CPython's own declaration.
#pragma once

#include "interpreter/python_abi.h"

// X(return type, name, parameter list): declared exactly as CPython 3.10 declares them.
#define PYTHON_API_FUNCTIONS(X)                                                                   \
  X(void, Py_SetPythonHome, (const wchar_t* home))                                                \
  X(int, Py_FinalizeEx, (void))                                                                   \
  X(void, Py_Exit, (int status))                                                                  \
  X(wchar_t*, Py_GetPath, (void))                                                                 \
  X(PyObject*, PyImport_ImportModule, (const char* name))                                         \
  X(PyObject*, PyObject_GetAttrString, (PyObject * object, const char* name))                     \
  X(int, PyCallable_Check, (PyObject * object))                                                   \
  X(PyObject*, PyObject_CallObject, (PyObject * callable, PyObject * arguments))                  \
  X(PyObject*, PyObject_Type, (PyObject * object))                                                \
  X(PyObject*, PyTuple_New, (PySsize size))                                                       \
  X(int, PyTuple_SetItem, (PyObject * tuple, PySsize index, PyObject * item))                     \
  X(PyObject*, PyUnicode_FromWideChar, (const wchar_t* text, PySsize length))                     \
  X(int, PyUnicode_Compare, (PyObject * left, PyObject * right))                                  \
  X(long, PyLong_AsLong, (PyObject * object))                                                     \
  X(PySsize, PyList_Size, (PyObject * list))                                                      \
  X(PyObject*, PyList_GetItem, (PyObject * list, PySsize index))                                  \
  X(int, PyList_Insert, (PyObject * list, PySsize index, PyObject * item))                        \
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
  X(void, Py_DecRef, (PyObject * object))

// The deliberate differences, each with the same binary interface as CPython's declaration:
// - PyConfig is opaque room here (PyConfigStorage), which the launcher only hands from one call
//   to the next; a test holds its size and alignment to the real structure.
// - PyStatus, returned and passed by value, is the launcher's InterpreterStatus, held field by
//   field to the real layout by the same test.
// - PyType_GetFlags takes a PyTypeObject*, which is a PyObject* in CPython's own layout; the
//   launcher has no type objects of its own to pass.
// - _PyConfig_InitCompatConfig is private and declared only in CPython's internal headers. It is
//   the configuration Py_Initialize itself starts from, so the run reads the environment exactly
//   as a plain Py_Initialize would, while Py_InitializeFromConfig hands a failure back instead of
//   ending the process. A later CPython may drop or change it: the launcher is built for 3.10,
//   and a library without it ends the run with 999, naming the missing symbol.
#define PYTHON_API_OWN_TYPED_FUNCTIONS(X)                                        \
  X(void, _PyConfig_InitCompatConfig, (PyConfigStorage * config))                \
  X(InterpreterStatus, Py_InitializeFromConfig, (const PyConfigStorage* config)) \
  X(int, PyStatus_Exception, (InterpreterStatus status))                         \
  X(void, PyConfig_Clear, (PyConfigStorage * config))                            \
  X(unsigned long, PyType_GetFlags, (PyObject * type))

// X(type, name): the launcher holds the address of each.
#define PYTHON_API_VARIABLES(X) \
  X(int, Py_UTF8Mode)           \
  X(PyObject, _Py_NoneStruct)   \
  X(PyObject*, PyExc_SystemExit)
