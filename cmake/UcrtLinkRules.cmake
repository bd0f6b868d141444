# This mingw-w64 gcc has no -mcrtdll: its own built-in link rules (-dumpspecs), with the C
# runtime library swapped, pick the universal C runtime (ucrtbase) instead of msvcrt. Both the
# ucrt toolchain and the Windows tests' interpreter stand-in link with these rules.

# Writes the rules of `compiler` to `file`, touching it only when they change, so that what
# links with them is not relinked at every configure.
function(launcher_write_ucrt_link_rules compiler file)
  execute_process(COMMAND "${compiler}" -dumpspecs
                  OUTPUT_VARIABLE dumped RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT dumped MATCHES "-lmsvcrt")
    message(FATAL_ERROR "${compiler} -dumpspecs gave no -lmsvcrt to replace")
  endif()
  string(REPLACE "-lmsvcrt" "-lucrt" rules "${dumped}")
  file(WRITE "${file}.new" "${rules}")
  file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.new")
endfunction()

# The static winpthread was built against msvcrt's setjmp; ucrt exports it under another name.
set(LAUNCHER_UCRT_SETJMP_ALIAS "-Wl,--defsym,_setjmp=__intrinsic_setjmpex")
