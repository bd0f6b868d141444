// How each family reads a path: the root of every form Windows knows, and the cut at the last
// separator that the executable's folder, a library's file name and the trace all take.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr SystemFamily POSIX = SystemFamily::kPosix;
constexpr SystemFamily WINDOWS = SystemFamily::kWindows;

struct RootCase {
  std::string name;
  SystemFamily family;
  std::wstring path;
  std::size_t rootLength;
  bool absolute;
  bool rootWithoutSeparator;
};

void PrintTo(const RootCase& testCase, std::ostream* out) { *out << testCase.name; }

class PathRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(PathRoot, IsReadAsTheFamilyReadsIt) {
  const RootCase& c = GetParam();
  EXPECT_EQ(RootLength(c.path, c.family), c.rootLength);
  EXPECT_EQ(IsAbsolutePath(c.path, c.family), c.absolute);
  EXPECT_EQ(IsRootWithoutSeparator(c.path, c.family), c.rootWithoutSeparator);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathRoot,
    ::testing::Values(
        RootCase{"empty", WINDOWS, L"", 0, false, true},
        RootCase{"relative", WINDOWS, L"env\\x", 0, false, false},
        RootCase{"drive", WINDOWS, L"C:\\env", 3, true, false},
        RootCase{"drive_slash", WINDOWS, L"C:/env", 3, true, false},
        RootCase{"drive_root_alone", WINDOWS, L"C:\\", 3, true, false},
        RootCase{"bare_drive", WINDOWS, L"L:", 2, false, true},
        RootCase{"drive_relative", WINDOWS, L"C:env", 2, false, false},
        RootCase{"colon_after_no_letter", WINDOWS, L"1:\\env", 0, false, false},
        RootCase{"current_drive_root", WINDOWS, L"\\env", 1, true, false},
        RootCase{"current_drive_root_slash", WINDOWS, L"/env", 1, true, false},
        RootCase{"share", WINDOWS, L"\\\\srv\\share\\env", 12, true, false},
        RootCase{"share_alone", WINDOWS, L"\\\\srv\\share", 11, true, true},
        RootCase{"share_slashes", WINDOWS, L"//srv/share/env", 12, true, false},
        RootCase{"long_drive", WINDOWS, L"\\\\?\\C:\\env", 7, true, false},
        RootCase{"long_drive_alone", WINDOWS, L"\\\\?\\L:", 6, true, true},
        RootCase{"long_share", WINDOWS, L"\\\\?\\UNC\\srv\\share\\env", 18, true, false},
        RootCase{"long_share_alone", WINDOWS, L"\\\\?\\UNC\\srv\\share", 17, true, true},
        RootCase{"long_share_lower_case", WINDOWS, L"\\\\?\\unc\\srv\\share\\env", 18, true, false},
        RootCase{"long_share_mixed_case", WINDOWS, L"\\\\?\\Unc\\srv\\share", 17, true, true},
        RootCase{"wine_share_name", WINDOWS, L"UNC\\srv\\share", 0, false, false},
        RootCase{"posix_empty", POSIX, L"", 0, false, true},
        RootCase{"posix_root", POSIX, L"/opt", 1, true, false},
        RootCase{"posix_double_slash", POSIX, L"//srv/share", 1, true, false},
        RootCase{"posix_backslashes", POSIX, L"\\\\srv\\share", 0, false, false},
        RootCase{"posix_drive_is_a_name", POSIX, L"C:", 0, false, false}),
    [](const auto& info) { return info.param.name; });

struct CutCase {
  std::string name;
  SystemFamily family;
  std::wstring path;
  std::wstring before;
  std::wstring after;
};

void PrintTo(const CutCase& testCase, std::ostream* out) { *out << testCase.name; }

class LastSeparatorCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(LastSeparatorCut, DropsOnlyTheLastSeparator) {
  const CutCase& c = GetParam();
  EXPECT_EQ(BeforeLastSeparator(c.path, c.family), c.before);
  EXPECT_EQ(AfterLastSeparator(c.path, c.family), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LastSeparatorCut,
    ::testing::Values(
        CutCase{"windows", WINDOWS, L"C:\\Tools\\Detect\\launcher.exe", L"C:\\Tools\\Detect",
                L"launcher.exe"},
        CutCase{"posix", POSIX, L"/opt/detect/bin/launcher", L"/opt/detect/bin", L"launcher"},
        CutCase{"mixed", WINDOWS, L"C:\\Tools/Detect\\launcher.exe", L"C:\\Tools/Detect",
                L"launcher.exe"},
        CutCase{"slash_last", WINDOWS, L"C:\\Tools\\Detect/launcher.exe", L"C:\\Tools\\Detect",
                L"launcher.exe"},
        CutCase{"drive_root", WINDOWS, L"C:\\launcher.exe", L"C:", L"launcher.exe"},
        CutCase{"separator_first", WINDOWS, L"\\launcher.exe", L"", L"launcher.exe"},
        CutCase{"empty", WINDOWS, L"", L"", L""},
        CutCase{"no_separator", WINDOWS, L"launcher.exe", L"launcher.exe", L"launcher.exe"},
        CutCase{"doubled_separator", WINDOWS, L"C:\\Tools\\\\launcher.exe", L"C:\\Tools\\",
                L"launcher.exe"},
        CutCase{"posix_backslash_is_a_character", POSIX, L"/opt/d/land\\mark", L"/opt/d",
                L"land\\mark"}),
    [](const auto& info) { return info.param.name; });

// A file's folder is the cut's, but a bare name lies in the working folder.
TEST(PathText, FolderOfABareNameIsTheWorkingFolder) {
  EXPECT_EQ(FolderOf(L"C:\\Tools/Detect\\Landmark_detect.py", WINDOWS), L"C:\\Tools/Detect");
  EXPECT_EQ(FolderOf(L"/opt/d/land\\mark.py", POSIX), L"/opt/d");
  EXPECT_EQ(FolderOf(L"/Landmark_detect.py", POSIX), L"");
  EXPECT_EQ(FolderOf(L"Landmark_detect.py", WINDOWS), L"");
  EXPECT_EQ(FolderOf(L"", POSIX), L"");
}

TEST(PathText, TrailingSeparatorsGoByTheFamilysRule) {
  EXPECT_EQ(WithoutTrailingSeparators(L"C:\\dir\\/\\", WINDOWS), L"C:\\dir");
  EXPECT_EQ(WithoutTrailingSeparators(L"/opt/a\\//", POSIX), L"/opt/a\\");
  EXPECT_EQ(WithoutTrailingSeparators(L"/", POSIX), L"");
  EXPECT_EQ(LastSeparator(L"a\\b", POSIX), std::wstring_view::npos);
}

TEST(PathText, ListsLoseOnlyTheirEmptyEntries) {
  EXPECT_EQ(WithoutEmptyListEntries(L"/a::/b:", POSIX), std::optional<std::wstring>(L"/a:/b"));
  EXPECT_EQ(WithoutEmptyListEntries(L";C:\\opt", WINDOWS), std::optional<std::wstring>(L"C:\\opt"));
  EXPECT_EQ(WithoutEmptyListEntries(L"/a", POSIX), std::optional<std::wstring>(L"/a"));
  EXPECT_EQ(WithoutEmptyListEntries(L"::", POSIX), std::nullopt);
  EXPECT_EQ(WithoutEmptyListEntries(std::nullopt, POSIX), std::nullopt);
  EXPECT_EQ(WithoutEmptyListEntries(L"C:\\a:b;;", WINDOWS),
            std::optional<std::wstring>(L"C:\\a:b"));
}

TEST(PathText, ListsSplitWithTheirEmptyEntriesAsTheWorkingFolder) {
  using Entries = std::vector<std::wstring_view>;
  EXPECT_EQ(PathListEntries(L":/a::/b:", POSIX), (Entries{L"", L"/a", L"", L"/b", L""}));
  EXPECT_EQ(PathListEntries(L"", POSIX), (Entries{L""}));
  EXPECT_EQ(PathListEntries(L"C:\\a;D:/b", WINDOWS), (Entries{L"C:\\a", L"D:/b"}));
  EXPECT_EQ(PathListFolders(L":/a::/b:", POSIX), (Entries{L".", L"/a", L".", L"/b", L"."}));
  EXPECT_EQ(PathListFolders(L"", POSIX), (Entries{L"."}));
}

// The list in front, then another taken whole.
struct ListJoinCase {
  std::string name;
  SystemFamily family;
  std::wstring oldValue;
  std::wstring expected;
};

void PrintTo(const ListJoinCase& testCase, std::ostream* out) { *out << testCase.name; }

class JoinedList : public ::testing::TestWithParam<ListJoinCase> {};

TEST_P(JoinedList, PutsTheFirstInFrontOfTheOldValue) {
  EXPECT_EQ(JoinPathList({L"P", GetParam().oldValue}, GetParam().family), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JoinedList,
    ::testing::Values(ListJoinCase{"windows", WINDOWS, L"C:\\Windows\\system32",
                                   L"P;C:\\Windows\\system32"},
                      ListJoinCase{"windows_empty", WINDOWS, L"", L"P;"},
                      ListJoinCase{"windows_trailing", WINDOWS, L"C:\\a;", L"P;C:\\a;"},
                      ListJoinCase{"windows_already_there", WINDOWS, L"P;C:\\a", L"P;P;C:\\a"},
                      ListJoinCase{"posix", POSIX, L"/usr/bin", L"P:/usr/bin"},
                      ListJoinCase{"posix_empty_adds_no_working_directory", POSIX, L"", L"P"},
                      ListJoinCase{"posix_trailing", POSIX, L"/usr/bin:", L"P:/usr/bin:"}),
    [](const auto& info) { return info.param.name; });

TEST(PathText, JoinsAndSpellsTheWindowsWay) {
  EXPECT_EQ(JoinPath(L"C:\\env", L"python310.dll"), L"C:\\env/python310.dll");
  EXPECT_EQ(JoinPath(L"C:\\Tools\\Detect", L"Landmark_detect.pyc"),
            L"C:\\Tools\\Detect/Landmark_detect.pyc");
  EXPECT_EQ(JoinPath(L"C:/env", L"Library/bin"), L"C:/env/Library/bin");
  EXPECT_EQ(JoinPath(L"C:/env", L""), L"C:/env");
  EXPECT_EQ(JoinPath(L"", L"Landmark_detect.py"), L"/Landmark_detect.py");
  EXPECT_EQ(JoinPath(L"C:\\env", L"python310.dll", SeparatorOf(WINDOWS)),
            L"C:\\env\\python310.dll");
  EXPECT_EQ(SeparatorOf(POSIX), L'/');
  EXPECT_EQ(WindowsSpelling(L"\\\\?\\C:/a/b\\c"), L"\\\\?\\C:\\a\\b\\c");
  EXPECT_TRUE(HasLongPathPrefix(L"\\\\?\\UNC\\srv\\share"));
  EXPECT_FALSE(HasLongPathPrefix(L"//?/C:/"));
}

struct NormalCase {
  std::string name;
  SystemFamily family;
  std::wstring path;
  std::wstring normalized;
};

void PrintTo(const NormalCase& testCase, std::ostream* out) { *out << testCase.name; }

class Normalized : public ::testing::TestWithParam<NormalCase> {};

TEST_P(Normalized, TakesOutDotsByTheTextAlone) {
  EXPECT_EQ(NormalizedPath(GetParam().path, GetParam().family), GetParam().normalized);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Normalized,
    ::testing::Values(
        NormalCase{"nothing_left", POSIX, L"a/..", L"."},
        NormalCase{"relative_keeps_its_climb", POSIX, L"../a/../../b", L"../../b"},
        NormalCase{"above_the_root", POSIX, L"/a/../../b/./", L"/b"},
        NormalCase{"windows_root_kept_as_written", WINDOWS, L"C:/a/./b/../c", L"C:/a\\c"},
        NormalCase{"bare_drive_keeps_its_climb", WINDOWS, L"C:..\\a", L"C:..\\a"},
        NormalCase{"share_root_stays", WINDOWS, L"\\\\srv\\share\\a\\..\\..", L"\\\\srv\\share\\"},
        NormalCase{"long_share_root_stays", WINDOWS, L"\\\\?\\UNC\\srv\\share\\..\\x",
                   L"\\\\?\\UNC\\srv\\share\\x"},
        NormalCase{"long_share_root_in_lower_case_stays", WINDOWS, L"\\\\?\\unc\\srv\\share\\..\\x",
                   L"\\\\?\\unc\\srv\\share\\x"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
