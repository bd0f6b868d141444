// One new reference to an interpreter object, released when it goes out of scope.
#pragma once

#include <utility>

#include "interpreter/python_api.h"

class PyRef {
 public:
  PyRef(const PythonApi& api, PyObject* object) : api_(api), object_(object) {}
  ~PyRef() {
    if (object_ != nullptr) {
      api_.Py_DecRef(object_);
    }
  }
  PyRef(PyRef&& other) noexcept
      : api_(other.api_), object_(std::exchange(other.object_, nullptr)) {}
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef& operator=(PyRef&&) = delete;

  PyObject* get() const { return object_; }
  // Hands the reference to a call that takes it over, such as PyTuple_SetItem.
  PyObject* release() { return std::exchange(object_, nullptr); }

 private:
  const PythonApi& api_;
  PyObject* object_;
};
