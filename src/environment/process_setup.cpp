#include "environment/process_setup.h"

void RaiseProcessPriority(HostSystem& host) { host.RaisePriority(); }

void ConfigureConsole(HostSystem& host) {
  host.PrepareStandardStreams();
  host.SetConsoleCodePagesUtf8();
}
