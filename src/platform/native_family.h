// The kind of system the launcher is compiled for, for the binary layouts of other programs'
// structures that differ by it.
#pragma once

#include "platform/system_family.h"

#ifdef _WIN32
inline constexpr SystemFamily NATIVE_SYSTEM_FAMILY = SystemFamily::kWindows;
#else
inline constexpr SystemFamily NATIVE_SYSTEM_FAMILY = SystemFamily::kPosix;
#endif
