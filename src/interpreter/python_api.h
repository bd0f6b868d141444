// The interpreter's functions and variables that the launcher uses, bound by name from the
// library it loads at run time. No Python header is needed: objects stay opaque, and the
// header macros the launcher relied on become calls of exported functions with the same meaning.
#pragma once

#include "interpreter/python_abi.h"
#include "platform/host_system.h"

struct PyObject;

struct PythonApi {
  void (*Py_SetPythonHome)(const wchar_t* home);
  void (*PyConfig_InitCompat)(PyConfigStorage* config);
  InterpreterStatus (*Py_InitializeFromConfig)(const PyConfigStorage* config);
  int (*PyStatus_Exception)(InterpreterStatus status);
  int (*Py_FinalizeEx)();
  PyObject* (*PyImport_ImportModule)(const char* name);
  PyObject* (*PyObject_GetAttrString)(PyObject* object, const char* name);
  int (*PyCallable_Check)(PyObject* object);
  PyObject* (*PyTuple_New)(PySsize size);
  int (*PyTuple_SetItem)(PyObject* tuple, PySsize index, PyObject* item);
  PyObject* (*PyUnicode_FromWideChar)(const wchar_t* text, PySsize length);
  PyObject* (*PyObject_CallObject)(PyObject* callable, PyObject* arguments);
  PyObject* (*PyObject_Type)(PyObject* object);
  unsigned long (*PyType_GetFlags)(PyObject* type);
  long (*PyLong_AsLong)(PyObject* object);
  void (*PyErr_Print)();
  PyObject* (*PyErr_Occurred)();
  void (*PyErr_Clear)();
  int (*PyErr_ExceptionMatches)(PyObject* type);
  void (*PyErr_Fetch)(PyObject** type, PyObject** value, PyObject** traceback);
  void (*PyErr_NormalizeException)(PyObject** type, PyObject** value, PyObject** traceback);
  void (*PyErr_Restore)(PyObject* type, PyObject* value, PyObject* traceback);
  int (*PyFile_WriteObject)(PyObject* object, PyObject* file, int flags);
  int (*PyFile_WriteString)(const char* text, PyObject* file);
  void (*Py_Exit)(int status);
  void (*Py_DecRef)(PyObject* object);
  PyObject* (*PySys_GetObject)(const char* name);
  int (*PySys_SetObject)(const char* name, PyObject* value);
  PySsize (*PyList_Size)(PyObject* list);
  PyObject* (*PyList_GetItem)(PyObject* list, PySsize index);
  int (*PyList_Insert)(PyObject* list, PySsize index, PyObject* item);
  int (*PyUnicode_Compare)(PyObject* left, PyObject* right);
  wchar_t* (*Py_GetPath)();
  int* Py_UTF8Mode;
  PyObject* Py_None;
  PyObject** PyExc_SystemExit;
};

// Fills `api` from the library. Returns the name of the first symbol the library lacks, or null
// when every one was found.
const char* BindPythonApi(const LoadedLibrary& library, PythonApi& api);

// Whether the object's type carries the flag, as the header's type-check macros test it.
bool HasTypeFlag(const PythonApi& api, PyObject* object, unsigned long flag);
