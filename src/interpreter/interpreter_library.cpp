#include "interpreter/interpreter_library.h"

#include <string_view>

#include "platform/paths.h"

std::unique_ptr<InterpreterLibrary> LoadInterpreterLibrary(const std::wstring& envRoot,
                                                           const InterpreterLayout& layout,
                                                           HostSystem& host, Console& console) {
  const std::wstring fileName(layout.libraryFile);
  LibraryLoad load = host.LoadLibraryFrom(JoinPath(envRoot, layout.libraryFolder), fileName);
  if (load.library == nullptr) {
    console.WriteDiagnostic(L"Cannot load the interpreter library " + fileName + L":\n" +
                            load.failure);
    return nullptr;
  }
  auto interpreter = std::make_unique<InterpreterLibrary>();
  interpreter->library = std::move(load.library);
  if (const char* missing = BindPythonApi(*interpreter->library, interpreter->api)) {
    console.WriteDiagnostic(L"The interpreter library " + fileName + L" has no symbol " +
                            WidenAscii(missing) + L"\n");
    return nullptr;
  }
  return interpreter;
}
