#include "environment/library_search.h"

#include <gtest/gtest.h>

#include "test_doubles.h"

namespace {

const std::wstring ROOT = L"C:/Quorvex/utils/envs/quorvex_100";
const std::wstring WINDOWS_PREFIX =
    L"C:/Quorvex/utils/envs/quorvex_100;C:/Quorvex/utils/envs/quorvex_100/Library/bin;"
    L"C:/Quorvex/utils/envs/quorvex_100/DLLs;C:/Quorvex/utils/envs/quorvex_100/bin";
constexpr PathListStyle WINDOWS_STYLE{L';', true};
constexpr PathListStyle POSIX_STYLE{L':', false};

TEST(BuildSearchPrefix, ListsTheFourFoldersInOrder) {
  EXPECT_EQ(BuildSearchPrefix(ROOT, WINDOWS_STYLE), WINDOWS_PREFIX);
  EXPECT_EQ(BuildSearchPrefix(L"/env", POSIX_STYLE), L"/env:/env/Library/bin:/env/DLLs:/env/bin");
}

struct JoinCase {
  std::string name;
  PathListStyle style;
  std::wstring oldValue;
  std::wstring expected;
};

void PrintTo(const JoinCase& testCase, std::ostream* out) { *out << testCase.name; }

class JoinSearchPathCases : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinSearchPathCases, PutsThePrefixInFrontOfTheOldValue) {
  EXPECT_EQ(JoinSearchPath(L"P", GetParam().oldValue, GetParam().style), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JoinSearchPathCases,
    ::testing::Values(JoinCase{"windows", WINDOWS_STYLE, L"C:\\Windows\\system32",
                               L"P;C:\\Windows\\system32"},
                      JoinCase{"windows_empty", WINDOWS_STYLE, L"", L"P;"},
                      JoinCase{"windows_trailing", WINDOWS_STYLE, L"C:\\a;", L"P;C:\\a;"},
                      JoinCase{"windows_already_there", WINDOWS_STYLE, L"P;C:\\a", L"P;P;C:\\a"},
                      JoinCase{"posix", POSIX_STYLE, L"/usr/bin", L"P:/usr/bin"},
                      JoinCase{"posix_empty_adds_no_working_directory", POSIX_STYLE, L"", L"P"},
                      JoinCase{"posix_trailing", POSIX_STYLE, L"/usr/bin:", L"P:/usr/bin:"}),
    [](const auto& info) { return info.param.name; });

TEST(PrepareLibrarySearch, RegistersTheFourFoldersAndPutsThemInFrontOfPath) {
  FakeHost host;
  host.style = WINDOWS_STYLE;
  host.environment[L"PATH"] = L"C:\\Windows\\system32";
  EXPECT_EQ(PrepareLibrarySearch(ROOT, host), WINDOWS_PREFIX);
  EXPECT_EQ(host.registeredFolders, (std::vector<std::wstring>{ROOT, ROOT + L"/Library/bin",
                                                               ROOT + L"/DLLs", ROOT + L"/bin"}));
  EXPECT_EQ(host.environment[L"PATH"], WINDOWS_PREFIX + L";C:\\Windows\\system32");
}

TEST(PrepareLibrarySearch, UnsetPathKeepsTheDefaultSearchBehindThePrefix) {
  FakeHost host;
  EXPECT_EQ(PrepareLibrarySearch(L"/env", host), L"/env:/env/Library/bin:/env/DLLs:/env/bin");
  EXPECT_EQ(host.environment[L"PATH"], L"/env:/env/Library/bin:/env/DLLs:/env/bin:/bin:/usr/bin");
}

}  // namespace
