// The environment root a launcher was built with, as it is used at run time: absolute as it
// is, relative from the executable's own folder.
#include <gtest/gtest.h>

#include <string>

#include "environment/environment_root.h"
#include "test_doubles.h"

namespace {

struct RootCase {
  std::string name;
  SystemFamily family;
  std::wstring ownPath;
  std::wstring configured;
  std::wstring resolved;
};

void PrintTo(const RootCase& testCase, std::ostream* out) { *out << testCase.name; }

class EnvironmentRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(EnvironmentRoot, ResolvesFromTheExecutablesFolder) {
  FakeHost host;
  host.family = GetParam().family;
  host.ownPath = GetParam().ownPath;
  EXPECT_EQ(ResolveEnvironmentRoot(GetParam().configured, host), GetParam().resolved);
}

constexpr SystemFamily POSIX = SystemFamily::kPosix;
constexpr SystemFamily WINDOWS = SystemFamily::kWindows;

INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentRoot,
    ::testing::Values(
        RootCase{"absolute_posix", POSIX, L"/opt/app/l", L"/opt/env", L"/opt/env"},
        RootCase{"absolute_kept_as_written", POSIX, L"/opt/app/l", L"/opt/./env/", L"/opt/./env/"},
        RootCase{"sibling_posix", POSIX, L"/opt/app/l", L"../envs/quorvex_100",
                 L"/opt/envs/quorvex_100"},
        RootCase{"own_folder_posix", POSIX, L"/opt/app/l", L".", L"/opt/app"},
        RootCase{"above_the_root_posix", POSIX, L"/l", L"../../env", L"/env"},
        RootCase{"absolute_drive", WINDOWS, L"C:\\app\\l.exe", L"C:/Quorvex/utils/envs/quorvex_100",
                 L"C:/Quorvex/utils/envs/quorvex_100"},
        RootCase{"absolute_share", WINDOWS, L"C:\\app\\l.exe", L"\\\\srv\\share\\env",
                 L"\\\\srv\\share\\env"},
        RootCase{"sibling_windows", WINDOWS, L"C:\\Quorvex\\app\\l.exe", L"../envs/quorvex_100",
                 L"C:\\Quorvex\\envs\\quorvex_100"},
        RootCase{"own_folder_windows", WINDOWS, L"D:\\l.exe", L".", L"D:/"},
        RootCase{"on_a_share", WINDOWS, L"\\\\srv\\share\\app\\l.exe", L"..\\env",
                 L"\\\\srv\\share\\env"},
        RootCase{"long_path_prefix", WINDOWS, L"\\\\?\\C:\\app\\l.exe", L"../env",
                 L"\\\\?\\C:\\env"},
        // Behind the long-path prefix a share's root is "\\?\UNC\server\share\", as it is
        // "\\server\share\" without it; Windows reads "UNC" in any case.
        RootCase{"long_path_share_climbs", WINDOWS, L"\\\\?\\UNC\\srv\\share\\app\\l.exe",
                 L"../../env", L"\\\\?\\UNC\\srv\\share\\env"},
        RootCase{"long_path_share_in_lower_case_climbs", WINDOWS,
                 L"\\\\?\\unc\\srv\\share\\app\\l.exe", L"..\\..\\env",
                 L"\\\\?\\unc\\srv\\share\\env"},
        RootCase{"long_path_share_own_folder", WINDOWS, L"\\\\?\\UNC\\srv\\share\\l.exe", L".",
                 L"\\\\?\\UNC\\srv\\share/"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
