// The launcher declares what it needs of CPython's binary interface itself; the real 3.10
// headers of the build machine must agree with it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <cstddef>

#include "interpreter/python_abi.h"

namespace {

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
