// The end of a run that a C++ run time has to stop: an exception where none may pass, in the
// launcher or in a C++ library the script loaded, or such a library ending the process through
// its own run time. Its last lines go out through the launcher's own standard output, as every
// other line of the launcher's, and the process ends at once.
#pragma once

#include <string_view>

#include "platform/console.h"

// While it lives, such an end in the process that armed it writes `lines` through `console` and
// ends the process with `status`; in a process forked from it, it stays that run time's own end.
// The lines are readied here, so that the end itself allocates nothing.
class AbruptEndArmed {
 public:
  AbruptEndArmed(Console& console, std::wstring_view lines, int status);
  ~AbruptEndArmed();
  AbruptEndArmed(const AbruptEndArmed&) = delete;
  AbruptEndArmed& operator=(const AbruptEndArmed&) = delete;
};

// The end, for the launcher's own terminate handler: the armed lines and status, or, where none
// are armed or this is not the process that armed them, the run time's plain abort.
[[noreturn]] void EndProcessAbruptly() noexcept;

// On standard error, what the launcher's C++ run time is ending the process for: for a
// std::exception its what(), or that no exception was active. The type's name would need the
// demangler, which the launcher does not carry.
void DescribeCurrentException() noexcept;
