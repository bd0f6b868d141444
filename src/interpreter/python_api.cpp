#include "interpreter/python_api.h"

namespace {

// Binds one symbol; keeps the first missing name.
class Binder {
 public:
  explicit Binder(const LoadedLibrary& library) : library_(library) {}

  template <typename Target>
  void operator()(const char* name, Target*& slot) {
    void* address = library_.FindSymbol(name);
    if (address == nullptr && missing_ == nullptr) {
      missing_ = name;
    }
    slot = reinterpret_cast<Target*>(address);
  }

  const char* Missing() const { return missing_; }

 private:
  const LoadedLibrary& library_;
  const char* missing_ = nullptr;
};

}  // namespace

const char* BindPythonApi(const LoadedLibrary& library, PythonApi& api) {
  Binder bind(library);
  bind("Py_SetPythonHome", api.Py_SetPythonHome);
  bind("_PyConfig_InitCompatConfig", api.PyConfig_InitCompat);
  bind("Py_InitializeFromConfig", api.Py_InitializeFromConfig);
  bind("PyStatus_Exception", api.PyStatus_Exception);
  bind("Py_FinalizeEx", api.Py_FinalizeEx);
  bind("PyImport_ImportModule", api.PyImport_ImportModule);
  bind("PyObject_GetAttrString", api.PyObject_GetAttrString);
  bind("PyCallable_Check", api.PyCallable_Check);
  bind("PyTuple_New", api.PyTuple_New);
  bind("PyTuple_SetItem", api.PyTuple_SetItem);
  bind("PyUnicode_FromWideChar", api.PyUnicode_FromWideChar);
  bind("PyObject_CallObject", api.PyObject_CallObject);
  bind("PyObject_Type", api.PyObject_Type);
  bind("PyType_GetFlags", api.PyType_GetFlags);
  bind("PyLong_AsLong", api.PyLong_AsLong);
  bind("PyErr_Print", api.PyErr_Print);
  bind("PyErr_Occurred", api.PyErr_Occurred);
  bind("PyErr_Clear", api.PyErr_Clear);
  bind("PyErr_ExceptionMatches", api.PyErr_ExceptionMatches);
  bind("PyErr_Fetch", api.PyErr_Fetch);
  bind("PyErr_NormalizeException", api.PyErr_NormalizeException);
  bind("PyErr_Restore", api.PyErr_Restore);
  bind("PyFile_WriteObject", api.PyFile_WriteObject);
  bind("PyFile_WriteString", api.PyFile_WriteString);
  bind("Py_Exit", api.Py_Exit);
  bind("Py_DecRef", api.Py_DecRef);
  bind("PySys_GetObject", api.PySys_GetObject);
  bind("PySys_SetObject", api.PySys_SetObject);
  bind("PyList_Size", api.PyList_Size);
  bind("PyList_GetItem", api.PyList_GetItem);
  bind("PyList_Insert", api.PyList_Insert);
  bind("PyUnicode_Compare", api.PyUnicode_Compare);
  bind("Py_GetPath", api.Py_GetPath);
  bind("Py_UTF8Mode", api.Py_UTF8Mode);
  bind("_Py_NoneStruct", api.Py_None);
  bind("PyExc_SystemExit", api.PyExc_SystemExit);
  return bind.Missing();
}

bool HasTypeFlag(const PythonApi& api, PyObject* object, unsigned long flag) {
  PyObject* type = api.PyObject_Type(object);
  if (type == nullptr) {
    api.PyErr_Clear();
    return false;
  }
  const bool has = (api.PyType_GetFlags(type) & flag) != 0;
  api.Py_DecRef(type);
  return has;
}
