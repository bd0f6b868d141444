// The launcher's own C++ run time's end of a run it has to stop: an exception where none may
// pass, as one that a C++ library called by the script lets escape into the interpreter's C code
// where the launcher's run time is the one that meets it.
#pragma once

// Standard error says what escaped; the armed abrupt end writes the launcher's failure lines and
// ends the process at once: nothing of the interrupted run, the interpreter least of all, is used
// again.
[[noreturn]] void EndTerminatedRun() noexcept;
