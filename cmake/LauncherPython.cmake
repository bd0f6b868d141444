# Finds the CPython 3.10 of the build machine. The launcher itself needs no Python to build: it
# loads the interpreter library at run time. This one gives the Linux launcher its default
# environment root and the tests their interpreter.
# Sets LAUNCHER_HAVE_PYTHON, LAUNCHER_PYTHON_PREFIX and LAUNCHER_PYTHON_EXECUTABLE.
#
# Python3_ROOT_DIR names another installation; without it, the one pyenv knows as 3.10 is used.
# With the tests on, a build machine without it is a configure error: the end-to-end suite and
# the checks against CPython's headers would silently vanish otherwise.

option(LAUNCHER_WITHOUT_INTERPRETER_TESTS
       "Build the tests without those that need CPython 3.10 (end-to-end suite, header checks)"
       OFF)
set(LAUNCHER_HAVE_PYTHON OFF)
if(CMAKE_CROSSCOMPILING OR WIN32)
  return()
endif()

# Ends configuration when the tests need the interpreter; otherwise goes on without it.
macro(launcher_python_not_found reason)
  if(LAUNCHER_BUILD_TESTS AND NOT LAUNCHER_WITHOUT_INTERPRETER_TESTS)
    message(FATAL_ERROR
      "${reason}\n"
      "The tests run the launcher against a CPython 3.10 with its shared library. Point "
      "Python3_ROOT_DIR at one (cmake -DPython3_ROOT_DIR=/path/to/python3.10-prefix), install "
      "one with pyenv (PYTHON_CONFIGURE_OPTS=--enable-shared pyenv install 3.10), or configure "
      "with -DLAUNCHER_WITHOUT_INTERPRETER_TESTS=ON to build the tests without the interpreter "
      "ones, or with -DLAUNCHER_BUILD_TESTS=OFF.")
  endif()
  message(STATUS "${reason} The interpreter tests are not built.")
  return()
endmacro()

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
  launcher_python_not_found("No CPython 3.10 was found.")
endif()

execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import sys; print(sys.base_prefix)"
                OUTPUT_VARIABLE LAUNCHER_PYTHON_PREFIX
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${LAUNCHER_PYTHON_PREFIX}/lib/libpython3.10.so.1.0")
  launcher_python_not_found("CPython 3.10 at ${LAUNCHER_PYTHON_PREFIX} has no shared library \
(lib/libpython3.10.so.1.0), which the launcher loads at run time; build it with --enable-shared \
(PYTHON_CONFIGURE_OPTS=--enable-shared for pyenv).")
endif()
set(LAUNCHER_HAVE_PYTHON ON)
set(LAUNCHER_PYTHON_EXECUTABLE "${Python3_EXECUTABLE}" CACHE INTERNAL "CPython 3.10 interpreter")
message(STATUS "CPython 3.10 for the default environment root and the tests: "
               "${LAUNCHER_PYTHON_PREFIX}")
