// Built without unwind tables and without sibling calls (CMakeLists.txt): an unwinder that
// reaches this frame finds no entry for it and stops, so a library's exception is never handed
// to the launcher's statically linked C++ run time, whose unwinder could not take it over.
#include "platform/foreign_code.h"

void RunForeignCode(void (*code)(void* context), void* context) noexcept {
  code(context);
  // Keeps the call a call: a jump would leave the caller's frame, which has an unwind entry, in
  // this one's place.
  asm volatile("" ::: "memory");
}
