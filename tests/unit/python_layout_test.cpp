// The launcher declares what it needs of CPython's binary interface itself; the real 3.10
// headers of the build machine must agree with it. The declarations are checked when this
// compiles, the layouts when it runs.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "interpreter/python_abi.h"
#include "interpreter/python_api_list.h"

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
static_assert(std::is_same_v<decltype(&::PyConfig_Clear), void (*)(PyConfig*)>);
static_assert(std::is_same_v<decltype(&::PyStatus_Exception), int (*)(PyStatus)>);
static_assert(std::is_same_v<decltype(&::Py_InitializeFromConfig), PyStatus (*)(const PyConfig*)>);

TEST(PythonAbi, ConfigFitsItsRoom) {
  EXPECT_LE(sizeof(PyConfig), PY_CONFIG_STORAGE_SIZE);
  EXPECT_GE(alignof(PyConfigStorage), alignof(PyConfig));
}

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
  EXPECT_EQ(PY_TPFLAGS_LIST_SUBCLASS, Py_TPFLAGS_LIST_SUBCLASS);
  EXPECT_EQ(PY_TPFLAGS_BASE_EXC_SUBCLASS, Py_TPFLAGS_BASE_EXC_SUBCLASS);
  EXPECT_EQ(PY_PRINT_RAW, Py_PRINT_RAW);
}

}  // namespace
