// The folder of DICOM images: the first argument, echoed, or one line typed at a prompt.
#pragma once

#include <string>

#include "platform/console.h"

// Possibly empty; nothing in it is trimmed or changed.
std::wstring AcquireDicomDirectory(int argc, const wchar_t* const* argv, Console& console);
