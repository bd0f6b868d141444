// The functions and variables of CPython 3.10's library that the launcher binds by name, as one
// list. The launcher's binding table and the Windows tests' interpreter stand-in both expand it,
// so the two cannot drift, and where CPython's headers are present a compile-time check holds
// every entry of the first list to CPython's own declaration.
#pragma once

#include "interpreter/python_abi.h"
#include "interpreter/python_config.h"

// X(return type, name, parameter list): declared exactly as CPython 3.10 declares them. Only the
// public embedding interface: no private symbol, and of the global flags only the one below.
#define PYTHON_API_FUNCTIONS(X)                                                                   \
  X(int, Py_FinalizeEx, (void))                                                                   \
  X(const char*, Py_GetVersion, (void))                                                           \
  X(PyObject*, PyImport_ImportModule, (const char* name))                                         \
  X(PyObject*, PyObject_GetAttrString, (PyObject * object, const char* name))                     \
  X(int, PyCallable_Check, (PyObject * object))                                                   \
  X(PyObject*, PyObject_CallObject, (PyObject * callable, PyObject * arguments))                  \
  X(PyObject*, PyObject_Type, (PyObject * object))                                                \
  X(int, Py_IsNone, (PyObject * object))                                                          \
  X(PyObject*, PyTuple_New, (PySsize size))                                                       \
  X(int, PyTuple_SetItem, (PyObject * tuple, PySsize index, PyObject * item))                     \
  X(PyObject*, PyUnicode_FromWideChar, (const wchar_t* text, PySsize length))                     \
  X(PyObject*, PyUnicode_FromKindAndData, (int kind, const void* buffer, PySsize size))           \
  X(wchar_t*, PyUnicode_AsWideCharString, (PyObject * text, PySsize * length))                    \
  X(void, PyMem_Free, (void* memory))                                                             \
  X(long, PyLong_AsLong, (PyObject * object))                                                     \
  X(PyObject*, PySys_GetObject, (const char* name))                                               \
  X(int, PySys_SetObject, (const char* name, PyObject* value))                                    \
  X(PyObject*, Py_BuildValue, (const char* format, ...))                                          \
  X(int, PyFile_WriteObject, (PyObject * object, PyObject * file, int flags))                     \
  X(int, PyFile_WriteString, (const char* text, PyObject* file))                                  \
  X(void, PyErr_Print, (void))                                                                    \
  X(void, PyErr_Display, (PyObject * type, PyObject * value, PyObject * traceback))               \
  X(PyObject*, PyErr_Occurred, (void))                                                            \
  X(void, PyErr_Clear, (void))                                                                    \
  X(int, PyErr_ExceptionMatches, (PyObject * type))                                               \
  X(void, PyErr_Fetch, (PyObject * *type, PyObject * *value, PyObject * *traceback))              \
  X(void, PyErr_NormalizeException, (PyObject * *type, PyObject * *value, PyObject * *traceback)) \
  X(void, PyErr_Restore, (PyObject * type, PyObject * value, PyObject * traceback))               \
  X(int, PyException_SetTraceback, (PyObject * exception, PyObject * traceback))                  \
  X(PyThreadState*, PyGILState_GetThisThreadState, (void))                                        \
  X(void, Py_IncRef, (PyObject * object))                                                         \
  X(void, Py_DecRef, (PyObject * object))

// The deliberate differences, each with the same binary interface as CPython's declaration:
// - PyPreConfig, PyConfig and PyWideStringList are the launcher's PythonPreConfig, PythonConfig
//   and WideStringList (python_config.h), held field by field to the real layouts by a test.
// - PyStatus, returned and passed by value, is the launcher's InterpreterStatus, held field by
//   field to the real layout by the same test.
// - PyType_GetFlags takes a PyTypeObject*, which is a PyObject* in CPython's own layout; the
//   launcher has no type objects of its own to pass.
#define PYTHON_API_OWN_TYPED_FUNCTIONS(X)                                                     \
  X(void, PyPreConfig_InitPythonConfig, (PythonPreConfig * config))                           \
  X(InterpreterStatus, Py_PreInitialize, (const PythonPreConfig* config))                     \
  X(void, PyConfig_InitPythonConfig, (PythonConfig * config))                                 \
  X(InterpreterStatus, PyConfig_SetString,                                                    \
    (PythonConfig * config, wchar_t * *field, const wchar_t* text))                           \
  X(InterpreterStatus, PyConfig_Read, (PythonConfig * config))                                \
  X(InterpreterStatus, PyWideStringList_Append, (WideStringList * list, const wchar_t* item)) \
  X(InterpreterStatus, Py_InitializeFromConfig, (const PythonConfig* config))                 \
  X(int, PyStatus_Exception, (InterpreterStatus status))                                      \
  X(void, PyConfig_Clear, (PythonConfig * config))                                            \
  X(unsigned long, PyType_GetFlags, (PyObject * type))

// X(type, name): the launcher holds the address of each. Py_IgnoreEnvironmentFlag is the one
// global flag: the Windows path calculation reads it, and no configuration field, to decide
// whether registry entries join the module search (see interpreter_start.cpp).
#define PYTHON_API_VARIABLES(X)      \
  X(PyObject*, PyExc_SystemExit)     \
  X(PyObject*, PyExc_AttributeError) \
  X(int, Py_IgnoreEnvironmentFlag)
