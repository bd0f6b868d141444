#include "interpreter/python_api.h"

#include <memory>
#include <string_view>

#include "interpreter/py_ref.h"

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
#define PYTHON_API_BIND_FUNCTION(type, name, parameters) bind(#name, api.name);
#define PYTHON_API_BIND_VARIABLE(type, name) bind(#name, api.name);
  PYTHON_API_FUNCTIONS(PYTHON_API_BIND_FUNCTION)
  PYTHON_API_OWN_TYPED_FUNCTIONS(PYTHON_API_BIND_FUNCTION)
  PYTHON_API_VARIABLES(PYTHON_API_BIND_VARIABLE)
#undef PYTHON_API_BIND_FUNCTION
#undef PYTHON_API_BIND_VARIABLE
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

std::wstring WidenAscii(const char* text) {
  const std::string_view ascii(text == nullptr ? "" : text);
  return std::wstring(ascii.begin(), ascii.end());
}

std::wstring TextOf(const PythonApi& api, PyObject* text) {
  PySsize length = 0;
  wchar_t* characters = text != nullptr ? api.PyUnicode_AsWideCharString(text, &length) : nullptr;
  if (characters == nullptr) {
    api.PyErr_Clear();
    return {};
  }
  const auto release = [&api](wchar_t* memory) { api.PyMem_Free(memory); };
  const std::unique_ptr<wchar_t, decltype(release)> owned(characters, release);
  return std::wstring(owned.get(), static_cast<std::size_t>(length));
}

PyObject* SysStream(const PythonApi& api, const char* name) {
  PyObject* stream = api.PySys_GetObject(name);
  return stream == nullptr || IsNone(api, stream) ? nullptr : stream;
}

void FlushStream(const PythonApi& api, PyObject* stream) {
  // The script may have put a stream of its own in place.
  const PyRef flush(api,
                    IntoInterpreter([&] { return api.PyObject_GetAttrString(stream, "flush"); }));
  if (flush.get() != nullptr) {
    const PyRef flushed(
        api, IntoInterpreter([&] { return api.PyObject_CallObject(flush.get(), nullptr); }));
  }
  api.PyErr_Clear();
}
