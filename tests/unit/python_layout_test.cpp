// The launcher declares what it needs of CPython's binary interface itself; the real 3.10
// headers of the build machine must agree with it. The declarations and the configuration's
// layout are checked when this compiles, the status's layout when it runs.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "interpreter/python_abi.h"
#include "interpreter/python_api_list.h"
#include "interpreter/python_config.h"

namespace {

#define CHECK_FUNCTION_DECLARATION(type, name, parameters)             \
  static_assert(std::is_same_v<decltype(&::name), type(*) parameters>, \
                #name " is bound with another type than CPython declares");
PYTHON_API_FUNCTIONS(CHECK_FUNCTION_DECLARATION)
#undef CHECK_FUNCTION_DECLARATION

#define CHECK_VARIABLE_DECLARATION(type, name)          \
  static_assert(std::is_same_v<decltype(::name), type>, \
                #name " is bound with another type than CPython declares");
PYTHON_API_VARIABLES(CHECK_VARIABLE_DECLARATION)
#undef CHECK_VARIABLE_DECLARATION

// The deliberate differences keep CPython's binary interface.
static_assert(std::is_same_v<decltype(&::PyType_GetFlags), unsigned long (*)(PyTypeObject*)>);
static_assert(std::is_same_v<decltype(&::PyPreConfig_InitPythonConfig), void (*)(PyPreConfig*)>);
static_assert(std::is_same_v<decltype(&::Py_PreInitialize), PyStatus (*)(const PyPreConfig*)>);
static_assert(std::is_same_v<decltype(&::PyConfig_InitPythonConfig), void (*)(PyConfig*)>);
static_assert(std::is_same_v<decltype(&::PyConfig_SetString),
                             PyStatus (*)(PyConfig*, wchar_t**, const wchar_t*)>);
static_assert(std::is_same_v<decltype(&::PyConfig_Read), PyStatus (*)(PyConfig*)>);
static_assert(std::is_same_v<decltype(&::PyWideStringList_Append),
                             PyStatus (*)(PyWideStringList*, const wchar_t*)>);
static_assert(std::is_same_v<decltype(&::PyConfig_Clear), void (*)(PyConfig*)>);
static_assert(std::is_same_v<decltype(&::PyStatus_Exception), int (*)(PyStatus)>);
static_assert(std::is_same_v<decltype(&::Py_InitializeFromConfig), PyStatus (*)(const PyConfig*)>);

// The configuration structures, field by field where the launcher reads or writes them, and
// whole by their sizes.
#define CHECK_FIELD(ours, theirs, field)                                        \
  static_assert(offsetof(ours, field) == offsetof(theirs, field),               \
                #theirs "." #field " lies elsewhere than the launcher has it"); \
  static_assert(sizeof(ours::field) == sizeof(theirs::field));
CHECK_FIELD(PythonPreConfig, PyPreConfig, parse_argv)
CHECK_FIELD(PythonPreConfig, PyPreConfig, coerce_c_locale)
CHECK_FIELD(PythonPreConfig, PyPreConfig, coerce_c_locale_warn)
CHECK_FIELD(PythonPreConfig, PyPreConfig, utf8_mode)
CHECK_FIELD(PythonConfig, PyConfig, parse_argv)
CHECK_FIELD(PythonConfig, PyConfig, configure_c_stdio)
CHECK_FIELD(PythonConfig, PyConfig, home)
CHECK_FIELD(PythonConfig, PyConfig, module_search_paths_set)
CHECK_FIELD(PythonConfig, PyConfig, module_search_paths)
CHECK_FIELD(PythonConfig, PyConfig, executable)
CHECK_FIELD(PythonConfig, PyConfig, base_executable)
CHECK_FIELD(PythonConfig, PyConfig, _isolated_interpreter)
CHECK_FIELD(WideStringList, PyWideStringList, length)
CHECK_FIELD(WideStringList, PyWideStringList, items)
#undef CHECK_FIELD
static_assert(sizeof(PythonPreConfig) == sizeof(PyPreConfig));
static_assert(sizeof(PythonConfig) == sizeof(PyConfig));
static_assert(sizeof(WideStringList) == sizeof(PyWideStringList));

TEST(PythonAbi, StatusHasTheInterpretersLayout) {
  EXPECT_EQ(sizeof(InterpreterStatus), sizeof(PyStatus));
  EXPECT_EQ(offsetof(InterpreterStatus, type), offsetof(PyStatus, _type));
  EXPECT_EQ(offsetof(InterpreterStatus, function), offsetof(PyStatus, func));
  EXPECT_EQ(offsetof(InterpreterStatus, message), offsetof(PyStatus, err_msg));
  EXPECT_EQ(offsetof(InterpreterStatus, exitCode), offsetof(PyStatus, exitcode));
  EXPECT_EQ(sizeof(PySsize), sizeof(Py_ssize_t));
}

TEST(PythonAbi, TypeFlagsAreTheInterpreters) {
  EXPECT_EQ(PY_TPFLAGS_LONG_SUBCLASS, Py_TPFLAGS_LONG_SUBCLASS);
  EXPECT_EQ(PY_TPFLAGS_BASE_EXC_SUBCLASS, Py_TPFLAGS_BASE_EXC_SUBCLASS);
  EXPECT_EQ(PY_PRINT_RAW, Py_PRINT_RAW);
  EXPECT_EQ(PY_UNICODE_4BYTE_KIND, PyUnicode_4BYTE_KIND);
}

}  // namespace
