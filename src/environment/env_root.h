// The root of the Python environment the detection script runs in, fixed when the launcher is
// built. The same root serves the library search and the interpreter's home.
#pragma once

#ifndef LAUNCHER_ENV_ROOT
#error "LAUNCHER_ENV_ROOT must be set by the build"
#endif

#define LAUNCHER_WIDEN_INNER(text) L##text
#define LAUNCHER_WIDEN(text) LAUNCHER_WIDEN_INNER(text)

inline constexpr const wchar_t* ENV_ROOT = LAUNCHER_WIDEN(LAUNCHER_ENV_ROOT);
