# Finds CPython 3.10 with its shared embedding library.
# Sets LAUNCHER_HAVE_PYTHON, LAUNCHER_PYTHON_PREFIX, LAUNCHER_PYTHON_LIBRARY_DIR and, where an
# interpreter executable exists for the build machine, Python3_EXECUTABLE.
#
# Python3_ROOT_DIR names another installation; without it, the one pyenv knows as 3.10 is used.

set(LAUNCHER_HAVE_PYTHON OFF)

if(NOT DEFINED Python3_ROOT_DIR AND NOT DEFINED ENV{Python3_ROOT_DIR} AND NOT CMAKE_CROSSCOMPILING)
  find_program(LAUNCHER_PYENV pyenv HINTS "$ENV{HOME}/.pyenv/bin" "$ENV{PYENV_ROOT}/bin")
  if(LAUNCHER_PYENV)
    execute_process(COMMAND "${LAUNCHER_PYENV}" prefix 3.10
                    OUTPUT_VARIABLE launcher_pyenv_prefix
                    OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE launcher_pyenv_result
                    ERROR_QUIET)
    if(launcher_pyenv_result EQUAL 0 AND IS_DIRECTORY "${launcher_pyenv_prefix}")
      set(Python3_ROOT_DIR "${launcher_pyenv_prefix}")
    endif()
  endif()
endif()

set(launcher_python_missing_message
  "CPython 3.10 with its shared library (libpython3.10.so, or python310.dll with its import \
library on Windows) was not found. Install it, for example with 'pyenv install 3.10' built with \
--enable-shared (PYTHON_CONFIGURE_OPTS=--enable-shared) or a distribution's libpython3.10 package, or point \
Python3_ROOT_DIR at an installation that has it.")

if(CMAKE_CROSSCOMPILING)
  # Cross builds have no interpreter to run; only the headers and libraries of the target count.
  if(DEFINED Python3_ROOT_DIR)
    set(Python3_FIND_STRATEGY LOCATION)
    find_package(Python3 3.10 EXACT COMPONENTS Development.Embed)
    if(NOT Python3_Development.Embed_FOUND)
      message(FATAL_ERROR "${launcher_python_missing_message}")
    endif()
    set(LAUNCHER_HAVE_PYTHON ON)
    set(LAUNCHER_PYTHON_PREFIX "${Python3_ROOT_DIR}")
  else()
    message(STATUS "No Windows CPython 3.10 given (Python3_ROOT_DIR): the launcher executable "
                   "itself is skipped; the platform, environment and launcher-flow code and "
                   "their tests are built.")
  endif()
  return()
endif()

set(Python3_FIND_STRATEGY LOCATION)
find_package(Python3 3.10 EXACT COMPONENTS Interpreter Development.Embed)
if(NOT Python3_Development.Embed_FOUND OR NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "${launcher_python_missing_message}")
endif()

list(GET Python3_LIBRARIES 0 launcher_python_library)
if(NOT WIN32 AND NOT launcher_python_library MATCHES "\\.(so|dylib)(\\.[0-9.]*)?$")
  message(FATAL_ERROR "${launcher_python_missing_message} (found only ${launcher_python_library})")
endif()

execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import sys; print(sys.base_prefix)"
                OUTPUT_VARIABLE LAUNCHER_PYTHON_PREFIX
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(LAUNCHER_PYTHON_LIBRARY_DIR "${launcher_python_library}" DIRECTORY)
set(LAUNCHER_HAVE_PYTHON ON)
set(LAUNCHER_PYTHON_EXECUTABLE "${Python3_EXECUTABLE}" CACHE INTERNAL "CPython 3.10 interpreter")
message(STATUS "CPython 3.10: ${launcher_python_library} (prefix ${LAUNCHER_PYTHON_PREFIX})")
