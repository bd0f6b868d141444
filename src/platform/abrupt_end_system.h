// What each system gives the abrupt end: one file per system, used by platform/abrupt_end.cpp.
#pragma once

#include <string_view>

// Readies the system's part of the armed end, and puts it back as it was.
void ArmSystemAbruptEnd();
void DisarmSystemAbruptEnd();
// Whether this is the process that armed the end, not one forked from it.
bool IsArmingProcess() noexcept;
// Bytes to standard error as they are, past every buffer; each line ends with LINE_END.
void WriteToStandardError(std::string_view bytes) noexcept;
// Ends the process at once with `status`, running nothing of the interrupted run.
[[noreturn]] void ExitAtOnce(int status) noexcept;
// The C++ run time's own end when the launcher has none to give.
[[noreturn]] void AbortPlainly() noexcept;

extern const std::string_view LINE_END;
