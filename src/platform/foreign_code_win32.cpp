// On Windows the system's unwinder hands an exception to each frame's own run time, so this
// frame's, the launcher's, receives a library's exception whichever run time threw it. It is
// caught rather than let meet a frame that lets nothing pass: there the thrower's terminate
// handler would run, in a run time that no longer knows of the exception, and abort.
#include "platform/abrupt_end.h"
#include "platform/foreign_code.h"

void RunForeignCode(void (*code)(void* context), void* context) noexcept {
  try {
    code(context);
  } catch (...) {
    DescribeCurrentException();
    EndProcessAbruptly();
  }
}
