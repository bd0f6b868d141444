// The launcher's whole run: preparation, the two inputs, the script run and the report.
#pragma once

#include "common/outcome_code.h"
#include "platform/console.h"
#include "platform/host_system.h"

OutcomeCode RunLauncher(int argc, const wchar_t* const* argv, HostSystem& host, Console& console);
