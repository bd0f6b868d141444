// The folder of DICOM images: the first argument, echoed, or one line typed at a prompt.
#pragma once

#include <string>

#include "launcher/invocation.h"
#include "platform/console.h"

// Possibly empty; nothing in it is trimmed or changed.
std::wstring AcquireDicomDirectory(const Invocation& invocation, Console& console);
