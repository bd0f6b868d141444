#include "environment/process_setup.h"

void RaiseProcessPriority(PlatformOps& ops) { ops.SetPriorityClassHigh(); }

void ConfigureConsole(PlatformOps& ops) {
  ops.SetStreamsU16Text();
  ops.SetConsoleCodePagesUtf8();
}
