# Finds the CPython 3.10 of the build machine. The launcher itself needs no Python to build: it
# loads the interpreter library at run time. This one gives the Linux launcher its default
# environment root and the tests their interpreter.
# Sets LAUNCHER_HAVE_PYTHON, LAUNCHER_PYTHON_PREFIX and LAUNCHER_PYTHON_EXECUTABLE.
#
# Python3_ROOT_DIR names another installation; without it, the one pyenv knows as 3.10 is used.

set(LAUNCHER_HAVE_PYTHON OFF)
if(CMAKE_CROSSCOMPILING)
  return()
endif()

if(NOT DEFINED Python3_ROOT_DIR AND NOT DEFINED ENV{Python3_ROOT_DIR})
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

set(Python3_FIND_STRATEGY LOCATION)
find_package(Python3 3.10 EXACT COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()

execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import sys; print(sys.base_prefix)"
                OUTPUT_VARIABLE LAUNCHER_PYTHON_PREFIX
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${LAUNCHER_PYTHON_PREFIX}/lib/libpython3.10.so.1.0")
  message(WARNING "CPython 3.10 at ${LAUNCHER_PYTHON_PREFIX} has no shared library "
                  "(lib/libpython3.10.so.1.0), which the launcher loads at run time. Build it "
                  "with --enable-shared (PYTHON_CONFIGURE_OPTS=--enable-shared for pyenv), or "
                  "point Python3_ROOT_DIR at an installation that has it.")
  return()
endif()
set(LAUNCHER_HAVE_PYTHON ON)
set(LAUNCHER_PYTHON_EXECUTABLE "${Python3_EXECUTABLE}" CACHE INTERNAL "CPython 3.10 interpreter")
message(STATUS "CPython 3.10 for the default environment root and the tests: "
               "${LAUNCHER_PYTHON_PREFIX}")
