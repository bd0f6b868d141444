// The Windows test executable: GoogleTest, or one child role when started with --child-*.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]).rfind(L"--child-", 0) == 0) {
    return RunChildRole(argv[1], argc, argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
