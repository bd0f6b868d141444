// Code of another's that the launcher runs: the interpreter, and through it whatever the script
// loads, which may let a C++ exception escape into the interpreter's C frames. Such an exception
// is never caught by the launcher: the interpreter it unwound can neither go on nor stop.
#pragma once

// Runs `code(context)`. An exception that escapes it ends the process through a C++ run time's
// terminate path, which the abrupt end turns into the launcher's failure lines: on Linux this
// frame has no unwind entry, so the exception ends in the run time that threw it, whichever copy
// that is; on Windows the exception reaches this frame, which ends the run itself.
void RunForeignCode(void (*code)(void* context), void* context) noexcept;
