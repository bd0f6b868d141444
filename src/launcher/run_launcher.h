// The launcher's whole run: preparation, the two inputs, the script run and the report.
#pragma once

#include "common/outcome_code.h"
#include "platform/console.h"
#include "platform/host_system.h"

// `envRootConstant` is the environment root the executable was built with. Raises nothing:
// every failure ends with its line and an outcome.
OutcomeCode RunLauncher(int argc, const wchar_t* const* argv, const wchar_t* envRootConstant,
                        HostSystem& host, Console& console);

// The end of a run the launcher failed before it could start it (its arguments could not be
// read): the failure's line, the report and the wait when interactive.
OutcomeCode EndWithLauncherFailure(Console& console, bool interactive);
