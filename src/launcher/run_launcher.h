// The launcher's whole run: preparation, the two inputs, the script run and the report.
#pragma once

#include "common/outcome_code.h"
#include "platform/console.h"
#include "platform/host_system.h"

// `envRootConstant` is the environment root the executable was built with.
OutcomeCode RunLauncher(int argc, const wchar_t* const* argv, const wchar_t* envRootConstant,
                        HostSystem& host, Console& console);
