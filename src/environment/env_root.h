// The root of the Python environment the detection script runs in, fixed when the launcher is
// built. The same root serves the library search and the interpreter's home.
#pragma once

// Defined in env_root.cpp, which each executable compiles with its own root.
extern const wchar_t* const ENV_ROOT;
