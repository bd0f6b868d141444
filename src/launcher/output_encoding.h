// The encoding a calling program asks for: with LANDMARK_LAUNCHER_OUTPUT=utf-8 (or utf8, in any
// case of its letters) in its environment, the launcher's own lines on a pipe or file are UTF-8
// like the script's output, so that the whole stream is one encoding. Without it the lines keep
// the platform's default.
#pragma once

#include "platform/console.h"
#include "platform/host_system.h"

inline constexpr const wchar_t* OUTPUT_VARIABLE = L"LANDMARK_LAUNCHER_OUTPUT";

// Reads the variable and removes it, so that the script and the processes it starts never see
// it. Any other value keeps the default.
void ApplyRequestedOutputEncoding(HostSystem& host, Console& console);
