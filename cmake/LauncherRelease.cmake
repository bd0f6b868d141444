# The shipped executable as it leaves the build: hardened, the same bytes from any folder and on
# any day, and, for a package, its debug information in a file of its own that the executable
# names. Only the shipped target gets these; the tests' launchers keep the defaults.

option(LAUNCHER_RELEASE
       "Build the shipped executable for a package: reproducible, its debug information apart"
       OFF)

if(LAUNCHER_RELEASE AND NOT MSVC)
  # No build folder's name in the debug information or in a file name the code holds.
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/landmark-launcher"
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=/landmark-launcher/build")
endif()

# launcher_harden_shipped_executable(target)
function(launcher_harden_shipped_executable target)
  if(NOT WIN32 OR MSVC)
    return()
  endif()
  # Terminal-server aware: on a Remote Desktop or Citrix host Windows then gives the process
  # the session's own system folder and registry views, not a per-user compatibility copy.
  # ASLR with a high-entropy 64-bit address space and DEP are the linker's defaults, named here
  # so that no change of defaults drops them. No timestamp: the same sources give the same file.
  target_link_options(${target} PRIVATE
    -Wl,--tsaware -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat
    -Wl,--no-insert-timestamp)
  if(NOT LAUNCHER_RELEASE)
    return()
  endif()
  # The link map names every archive member linked in: the package's test holds the
  # third-party notices to it.
  target_link_options(${target} PRIVATE -Wl,--build-id "-Wl,-Map=$<TARGET_FILE:${target}>.map")
  # A build id in the debug directory (a CodeView record) ties the executable to its symbols for
  # tools that read that directory. The debug information goes into landmark-launcher.exe.debug,
  # which the executable names
  # (with its checksum) in .gnu_debuglink, where debuggers look for it. objcopy writes a new PE
  # header, stamped with SOURCE_DATE_EPOCH where it is set: 0, as the linker left it.
  find_program(LAUNCHER_OBJCOPY NAMES ${CMAKE_OBJCOPY} x86_64-w64-mingw32-objcopy objcopy
               REQUIRED)
  add_custom_command(TARGET ${target} POST_BUILD
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
    COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0
            "${LAUNCHER_OBJCOPY}" --only-keep-debug "$<TARGET_FILE_NAME:${target}>"
            "$<TARGET_FILE_NAME:${target}>.debug"
    COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0
            "${LAUNCHER_OBJCOPY}" --strip-debug --strip-unneeded
            "--add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug"
            "$<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
