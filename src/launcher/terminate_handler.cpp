#include "launcher/terminate_handler.h"

#include "platform/abrupt_end.h"

void EndTerminatedRun() noexcept {
  DescribeCurrentException();
  EndProcessAbruptly();
}
