#include "interpreter/module_search.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "interpreter/py_ref.h"

namespace {

// The entries of the computed module search path, before site added its own, each once: site
// drops the repeats.
std::vector<std::wstring> ComputedSearchEntries(const PythonApi& api, wchar_t separator) {
  std::vector<std::wstring> entries;
  const std::wstring computed(api.Py_GetPath());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = computed.find(separator, start);
    std::wstring entry = computed.substr(start, end - start);
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
      entries.push_back(std::move(entry));
    }
    if (end == std::wstring::npos) {
      return entries;
    }
    start = end + 1;
  }
}

}  // namespace

void AddExecutableFolderToModuleSearch(const PythonApi& api, const std::wstring& exeDirectory,
                                       wchar_t separator) {
  PyObject* path = api.PySys_GetObject("path");
  if (path == nullptr || !HasTypeFlag(api, path, PY_TPFLAGS_LIST_SUBCLASS)) {
    return;
  }
  // Site drops repeated entries, so the place is found by what the entries are, not by counting.
  const std::vector<std::wstring> entries = ComputedSearchEntries(api, separator);
  std::vector<PyRef> computed;
  computed.reserve(entries.size());
  for (const std::wstring& entry : entries) {
    computed.emplace_back(api, NewStr(api, entry));
  }
  const PySsize size = api.PyList_Size(path);
  PySsize place = 0;
  for (PySsize index = 0; index < size; ++index) {
    PyObject* item = api.PyList_GetItem(path, index);
    for (const PyRef& entry : computed) {
      if (item != nullptr && entry.get() != nullptr &&
          api.PyUnicode_Compare(item, entry.get()) == 0) {
        place = index + 1;
      }
    }
    api.PyErr_Clear();
  }
  if (place == 0) {
    // Site wrote every entry another way (a root spelled with "/./"): the computed entries
    // still come first.
    place = std::min(static_cast<PySsize>(entries.size()), size);
  }
  const PyRef folder(api, NewStr(api, exeDirectory));
  if (folder.get() != nullptr) {
    (void)api.PyList_Insert(path, place, folder.get());
  }
  api.PyErr_Clear();
}
