// The interpreter library, loaded at run time from the environment root and bound by name.
#pragma once

#include <memory>
#include <string>

#include "interpreter/interpreter_layout.h"
#include "interpreter/python_api.h"
#include "platform/console.h"
#include "platform/host_system.h"

struct InterpreterLibrary {
  std::unique_ptr<LoadedLibrary> library;
  PythonApi api{};
};

// Null when the library cannot be loaded or lacks a symbol; standard error then says which
// library and why.
std::unique_ptr<InterpreterLibrary> LoadInterpreterLibrary(const std::wstring& envRoot,
                                                           const InterpreterLayout& layout,
                                                           HostSystem& host, Console& console);
