// How each family reads a path: the root of every form Windows knows, and the cut at the last
// separator that the executable's folder, a library's file name and the trace all take.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST(PathText, TrailingSeparatorsGoByTheFamilysRule) {
  EXPECT_EQ(WithoutTrailingSeparators(L"C:\\dir\\/\\", WINDOWS), L"C:\\dir");
  EXPECT_EQ(WithoutTrailingSeparators(L"/opt/a\\//", POSIX), L"/opt/a\\");
  EXPECT_EQ(WithoutTrailingSeparators(L"/", POSIX), L"");
  EXPECT_EQ(LastSeparator(L"a\\b", POSIX), std::wstring_view::npos);
}

TEST(PathText, ListsLoseOnlyTheirEmptyEntries) {
  EXPECT_EQ(WithoutEmptyListEntries(L"/a::/b:", L':'), std::optional<std::wstring>(L"/a:/b"));
  EXPECT_EQ(WithoutEmptyListEntries(L";C:\\opt", L';'), std::optional<std::wstring>(L"C:\\opt"));
  EXPECT_EQ(WithoutEmptyListEntries(L"/a", L':'), std::optional<std::wstring>(L"/a"));
  EXPECT_EQ(WithoutEmptyListEntries(L"::", L':'), std::nullopt);
  EXPECT_EQ(WithoutEmptyListEntries(std::nullopt, L':'), std::nullopt);
}

TEST(PathText, JoinsAndSpellsTheWindowsWay) {
  EXPECT_EQ(JoinPath(L"C:\\env", L"python310.dll"), L"C:\\env/python310.dll");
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
