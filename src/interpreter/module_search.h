// The executable's folder on the interpreter's module search, where the interpreter's default
// search lacks it.
#pragma once

#include <string>

#include "interpreter/python_api.h"

// Puts the folder right after the last computed standard-library entry, ahead of what site
// added, as the Windows interpreter places it by itself.
void AddExecutableFolderToModuleSearch(const PythonApi& api, const std::wstring& exeDirectory,
                                       wchar_t separator);
