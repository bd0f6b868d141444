// The launcher's whole run: preparation, the two inputs, the script run and the report.
#pragma once

#include "launcher/outcome_code.h"
#include "platform/platform_ops.h"

OutcomeCode RunLauncher(int argc, const wchar_t* const* argv, PlatformOps& ops);
