// The end of a run the C++ run time has to stop: an exception where none may pass, as one that a
// C++ library called by the script lets escape into the interpreter's C code.
#pragma once

// Standard error says what escaped, standard output gets the launcher's failure lines, and the
// process ends at once with 999: nothing of the interrupted run, the interpreter least of all, is
// used again.
[[noreturn]] void EndTerminatedRun() noexcept;
