# python310.dll for the Windows end-to-end tests: a test fixture standing in for CPython 3.10,
# not an interpreter. Like the real one it runs on the universal C runtime (ucrtbase), so its
# descriptors and environment are not the launcher's (msvcrt). Include from tests/CMakeLists.txt.
if(NOT WIN32 OR MSVC)
  return()
endif()

include("${PROJECT_SOURCE_DIR}/cmake/UcrtLinkRules.cmake")
set(standin_link_rules "${CMAKE_CURRENT_BINARY_DIR}/standin/ucrt-link-rules.txt")
launcher_write_ucrt_link_rules("${CMAKE_CXX_COMPILER}" "${standin_link_rules}")

# Its dependency, which the environment keeps in Library/bin.
add_library(standin_support SHARED "${CMAKE_CURRENT_LIST_DIR}/support.cpp")
set_target_properties(standin_support PROPERTIES
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/standin-support"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/standin-support"
  LINK_DEPENDS "${standin_link_rules}")
target_link_options(standin_support PRIVATE "-specs=${standin_link_rules}")
target_link_libraries(standin_support PRIVATE launcher_compile_settings)

add_library(python310_standin SHARED
  "${CMAKE_CURRENT_LIST_DIR}/exports.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/fixture_module.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/objects.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/runtime.cpp")
set_target_properties(python310_standin PROPERTIES
  OUTPUT_NAME python310
  PREFIX ""
  SUFFIX ".dll"
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/standin"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/standin"
  LINK_DEPENDS "${standin_link_rules}")
# _UCRT makes the C runtime headers describe ucrt, as the library linked in. It also makes
# mbstate_t 8 bytes where the prebuilt libstdc++ has 4, so these sources keep away from
# iostreams, locales, codecvt and std::filesystem, whose compiled parts disagree with that.
target_compile_definitions(python310_standin PRIVATE _UCRT)
# Its exports are declared from the launcher's own list of what it binds.
target_include_directories(python310_standin PRIVATE "${PROJECT_SOURCE_DIR}/src")
# The registry's module folders are read as the real library reads them (advapi32).
target_link_libraries(python310_standin PRIVATE standin_support advapi32 launcher_compile_settings)
target_link_options(python310_standin PRIVATE
  "-specs=${standin_link_rules}"
  # Only the list's dllexport entries leave the DLL, nothing of the static C++ runtime.
  -Wl,--exclude-all-symbols
  "${LAUNCHER_UCRT_SETJMP_ALIAS}")
