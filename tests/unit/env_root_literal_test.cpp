// The environment root as the build writes it into the executable: the CMake value, character
// for character, whatever in it would be an escape in C++ source.
#include <gtest/gtest.h>

#include <string>

#include "launcher_env_root.h"

namespace {

TEST(EnvironmentRootLiteral, KeepsEveryCharacterOfTheValue) {
  EXPECT_EQ(std::wstring(LAUNCHER_ENV_ROOT),
            std::wstring(L"..\\new\\temp/\\x41 \uc790\ub8cc 01\\\U0001F600"));
}

}  // namespace
