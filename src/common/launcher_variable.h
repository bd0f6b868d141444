// A variable of the caller's environment meant for the launcher alone (LANDMARK_LAUNCHER_*).
#pragma once

#include <optional>
#include <string>

#include "platform/host_system.h"

// The variable's value, if it is set, and it is removed: the script and the processes it starts
// never see it.
std::optional<std::wstring> TakeLauncherVariable(HostSystem& host, const wchar_t* name);
