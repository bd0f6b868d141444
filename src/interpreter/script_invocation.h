// The one run of the embedded interpreter: load it, start it, call the detection script's main
// with the DICOM folder and the executable's folder, stop it again.
#pragma once

#include <string>

#include "common/outcome_code.h"
#include "platform/console.h"
#include "platform/host_system.h"

// envRoot becomes the interpreter's home and must stay unchanged until it is stopped.
OutcomeCode RunDetectionScript(const std::wstring& envRoot, const std::wstring& dicomDirectory,
                               const std::wstring& exeDirectory, HostSystem& host,
                               Console& console);
