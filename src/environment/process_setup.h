// The process and console settings every run makes before anything is written. Nothing here
// is undone: they last until the process ends.
#pragma once

#include "platform/host_system.h"

void RaiseProcessPriority(HostSystem& host);

// Unicode text on standard output and input, UTF-8 console code pages.
void ConfigureConsole(HostSystem& host);
