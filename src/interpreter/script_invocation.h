// The one run of the embedded interpreter: start it, call the detection script's main with the
// DICOM folder and the executable's folder, stop it again.
#pragma once

#include <string>

#include "launcher/outcome_code.h"
#include "platform/platform_ops.h"

// envRoot becomes the interpreter's home, which it keeps a pointer to until it is stopped.
OutcomeCode RunDetectionScript(const std::wstring& envRoot, const std::wstring& dicomDirectory,
                               const std::wstring& exeDirectory, PlatformOps& ops);
