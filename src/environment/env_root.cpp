#include "environment/env_root.h"

#ifndef LAUNCHER_ENV_ROOT
#error "LAUNCHER_ENV_ROOT must be set by the build"
#endif

#define LAUNCHER_WIDEN_INNER(text) L##text
#define LAUNCHER_WIDEN(text) LAUNCHER_WIDEN_INNER(text)

const wchar_t* const ENV_ROOT = LAUNCHER_WIDEN(LAUNCHER_ENV_ROOT);
