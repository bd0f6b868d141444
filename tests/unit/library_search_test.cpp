#include "environment/library_search.h"

#include <gtest/gtest.h>

#include "test_doubles.h"

namespace {

// The one place the tests spell the library folders out: what the list must give for each
// family. Everywhere else they come from LIBRARY_FOLDERS.
const std::wstring ROOT = L"C:/Quorvex/utils/envs/quorvex_100";
const std::wstring WINDOWS_PREFIX =
    L"C:/Quorvex/utils/envs/quorvex_100;C:/Quorvex/utils/envs/quorvex_100/Library/bin;"
    L"C:/Quorvex/utils/envs/quorvex_100/DLLs;C:/Quorvex/utils/envs/quorvex_100/bin";
const std::wstring POSIX_PREFIX = L"/env:/env/Library/bin:/env/DLLs:/env/bin";

TEST(BuildSearchPrefix, ListsTheFourFoldersInOrder) {
  EXPECT_EQ(BuildSearchPrefix(ROOT, SystemFamily::kWindows), WINDOWS_PREFIX);
  EXPECT_EQ(BuildSearchPrefix(L"/env", SystemFamily::kPosix), POSIX_PREFIX);
}

TEST(PrepareLibrarySearch, RegistersTheFourFoldersAndPutsThemInFrontOfPath) {
  FakeHost host;
  host.family = SystemFamily::kWindows;
  host.environment[L"PATH"] = L"C:\\Windows\\system32";
  EXPECT_EQ(PrepareLibrarySearch(ROOT, host), WINDOWS_PREFIX);
  std::vector<std::wstring> folders;
  for (const std::wstring_view folder : LIBRARY_FOLDERS) {
    folders.push_back(folder.empty() ? ROOT : ROOT + L"/" + std::wstring(folder));
  }
  EXPECT_EQ(host.registeredFolders, folders);
  EXPECT_EQ(host.environment[L"PATH"], WINDOWS_PREFIX + L";C:\\Windows\\system32");
}

TEST(PrepareLibrarySearch, UnsetPathKeepsTheDefaultSearchBehindThePrefix) {
  FakeHost host;
  EXPECT_EQ(PrepareLibrarySearch(L"/env", host), POSIX_PREFIX);
  EXPECT_EQ(host.environment[L"PATH"], POSIX_PREFIX + L":/bin:/usr/bin");
}

}  // namespace
