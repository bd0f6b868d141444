#include "environment/library_search.h"

#include <gtest/gtest.h>

#include "test_doubles.h"

namespace {

using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;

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

TEST(PrepareLibrarySearch, RegistersTheFoldersThenSetsPath) {
  StrictMock<MockHostSystem> host;
  {
    InSequence order;
    EXPECT_CALL(host, SetLibraryDirectory(ROOT));
    EXPECT_CALL(host, RegisterLibraryFolder(ROOT));
    EXPECT_CALL(host, RegisterLibraryFolder(ROOT + L"/Library/bin"));
    EXPECT_CALL(host, RegisterLibraryFolder(ROOT + L"/DLLs"));
    EXPECT_CALL(host, RegisterLibraryFolder(ROOT + L"/bin"));
    EXPECT_CALL(host, ReadEnvironment(std::wstring(L"PATH")))
        .WillOnce(Return(L"C:\\Windows\\system32"));
    EXPECT_CALL(
        host, WriteEnvironment(std::wstring(L"PATH"), WINDOWS_PREFIX + L";C:\\Windows\\system32"));
  }
  EXPECT_CALL(host, PathListStyleOfPlatform()).WillRepeatedly(Return(WINDOWS_STYLE));
  PrepareLibrarySearch(ROOT, host);
}

}  // namespace

namespace {

TEST(PrepareLibrarySearch, UnsetPathKeepsTheDefaultSearchBehindThePrefix) {
  ::testing::NiceMock<MockHostSystem> host;
  ON_CALL(host, PathListStyleOfPlatform()).WillByDefault(Return(POSIX_STYLE));
  ON_CALL(host, ReadEnvironment(std::wstring(L"PATH"))).WillByDefault(Return(std::nullopt));
  ON_CALL(host, DefaultCommandSearch()).WillByDefault(Return(L"/bin:/usr/bin"));
  EXPECT_CALL(host, WriteEnvironment(std::wstring(L"PATH"),
                                     BuildSearchPrefix(L"/env", POSIX_STYLE) + L":/bin:/usr/bin"));
  PrepareLibrarySearch(L"/env", host);
}

}  // namespace
