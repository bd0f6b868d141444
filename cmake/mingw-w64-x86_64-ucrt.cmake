# The cross build for Windows x86-64 on the universal C runtime (ucrtbase), which an MSVC /MD
# build links too: the launcher then shares its C runtime, its descriptors and its environment
# with the interpreter. This gcc has no -mcrtdll, so its own link rules (-dumpspecs), with the
# C runtime library swapped, pick ucrt instead of msvcrt.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")

include("${CMAKE_CURRENT_LIST_DIR}/UcrtLinkRules.cmake")
# Read again for each try_compile project, so each binary tree gets its own copy.
set(launcher_ucrt_link_rules "${CMAKE_BINARY_DIR}/ucrt-link-rules.txt")
if(NOT EXISTS "${launcher_ucrt_link_rules}")
  launcher_write_ucrt_link_rules("${CMAKE_CXX_COMPILER}" "${launcher_ucrt_link_rules}")
endif()

# No _UCRT for the compiler: the prebuilt libstdc++ was compiled with msvcrt's headers, and
# _UCRT would change the layout of mbstate_t under it.
set(launcher_ucrt_link
    "-static -specs=${launcher_ucrt_link_rules} ${LAUNCHER_UCRT_SETJMP_ALIAS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${launcher_ucrt_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${launcher_ucrt_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${launcher_ucrt_link}")
