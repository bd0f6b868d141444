#include "launcher/script_location.h"

#include <gtest/gtest.h>

#include "test_doubles.h"

namespace {

using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;

TEST(LocateScript, BuildsBothCandidatesWithForwardSlashes) {
  StrictMock<MockHostSystem> host;
  EXPECT_CALL(host, Family()).WillRepeatedly(Return(SystemFamily::kWindows));
  EXPECT_CALL(host, OwnExecutablePath()).WillOnce(Return(L"C:\\Tools\\Detect\\launcher.exe"));
  EXPECT_CALL(host, PathExists(std::wstring(L"C:\\Tools\\Detect/Landmark_detect.pyc")))
      .WillOnce(Return(true));
  const ScriptLocation location = LocateScript(host);
  EXPECT_EQ(location.exeDirectory, L"C:\\Tools\\Detect");
  EXPECT_EQ(location.compiledPath, L"C:\\Tools\\Detect/Landmark_detect.pyc");
  EXPECT_EQ(location.sourcePath, L"C:\\Tools\\Detect/Landmark_detect.py");
  EXPECT_TRUE(location.found);
}

TEST(LocateScript, EitherCandidateIsEnough) {
  struct Case {
    bool compiled;
    bool source;
    bool found;
  };
  for (const Case& c : {Case{true, false, true}, Case{true, true, true}, Case{false, true, true},
                        Case{false, false, false}}) {
    ::testing::NiceMock<MockHostSystem> host;
    ON_CALL(host, Family()).WillByDefault(Return(SystemFamily::kPosix));
    ON_CALL(host, OwnExecutablePath()).WillByDefault(Return(L"/opt/d/launcher"));
    ON_CALL(host, PathExists(_)).WillByDefault([&](const std::wstring& name) {
      return name == L"/opt/d/Landmark_detect.pyc" ? c.compiled : c.source;
    });
    EXPECT_EQ(LocateScript(host).found, c.found) << c.compiled << c.source;
  }
}

struct RootCase {
  std::string name;
  SystemFamily family;
  std::wstring executable;
  std::wstring exeDirectory;  // what main receives
  std::wstring compiledPath;  // what the 103 line names
};

void PrintTo(const RootCase& testCase, std::ostream* out) { *out << testCase.name; }

constexpr SystemFamily POSIX = SystemFamily::kPosix;
constexpr SystemFamily WINDOWS = SystemFamily::kWindows;

class FolderForScript : public ::testing::TestWithParam<RootCase> {};

// Where the cut leaves only a root, main gets the root itself, as os.path.dirname gives it: "L:"
// alone would be the drive's current folder, "" the working directory. The candidates keep the
// cut as it is.
TEST_P(FolderForScript, IsTheRootItselfWhereTheCutLeavesNoFolder) {
  StrictMock<MockHostSystem> host;
  EXPECT_CALL(host, Family()).WillRepeatedly(Return(GetParam().family));
  EXPECT_CALL(host, OwnExecutablePath()).WillOnce(Return(GetParam().executable));
  EXPECT_CALL(host, PathExists(GetParam().compiledPath)).WillOnce(Return(true));
  const ScriptLocation location = LocateScript(host);
  EXPECT_EQ(location.exeDirectory, GetParam().exeDirectory);
  EXPECT_EQ(location.compiledPath, GetParam().compiledPath);
  EXPECT_TRUE(location.found);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderForScript,
    ::testing::Values(
        RootCase{"drive_root", WINDOWS, L"L:\\landmark-launcher.exe", L"L:\\",
                 L"L:/Landmark_detect.pyc"},
        RootCase{"drive_root_slash", WINDOWS, L"L:/landmark-launcher.exe", L"L:/",
                 L"L:/Landmark_detect.pyc"},
        RootCase{"long_path_drive_root", WINDOWS, L"\\\\?\\L:\\launcher.exe", L"\\\\?\\L:\\",
                 L"\\\\?\\L:/Landmark_detect.pyc"},
        // Behind the long-path prefix "/" is no separator to the file system, yet the 103
        // line keeps the name as built: the host spells it for the file system itself.
        RootCase{"long_path_folder", WINDOWS, L"\\\\?\\C:\\dir\\landmark-launcher.exe",
                 L"\\\\?\\C:\\dir", L"\\\\?\\C:\\dir/Landmark_detect.pyc"},
        RootCase{"share_root", WINDOWS, L"\\\\server\\share\\landmark-launcher.exe",
                 L"\\\\server\\share\\", L"\\\\server\\share/Landmark_detect.pyc"},
        RootCase{"long_path_share_root", WINDOWS,
                 L"\\\\?\\UNC\\server\\share\\landmark-launcher.exe",
                 L"\\\\?\\UNC\\server\\share\\", L"\\\\?\\UNC\\server\\share/Landmark_detect.pyc"},
        RootCase{"share_folder", WINDOWS, L"\\\\server\\share\\tools\\landmark-launcher.exe",
                 L"\\\\server\\share\\tools", L"\\\\server\\share\\tools/Landmark_detect.pyc"},
        RootCase{"long_path_share_folder", WINDOWS,
                 L"\\\\?\\UNC\\server\\share\\tools\\launcher.exe",
                 L"\\\\?\\UNC\\server\\share\\tools",
                 L"\\\\?\\UNC\\server\\share\\tools/Landmark_detect.pyc"},
        // What Wine hands back for a program started by a share's name: no share, no root.
        RootCase{"wine_share_name", WINDOWS, L"UNC\\server\\share\\landmark-launcher.exe",
                 L"UNC\\server\\share", L"UNC\\server\\share/Landmark_detect.pyc"},
        RootCase{"posix_root", POSIX, L"/landmark-launcher", L"/", L"/Landmark_detect.pyc"},
        RootCase{"posix_double_slash", POSIX, L"//opt/d/launcher", L"//opt/d",
                 L"//opt/d/Landmark_detect.pyc"},
        RootCase{"separator_first", WINDOWS, L"\\launcher.exe", L"\\", L"/Landmark_detect.pyc"},
        RootCase{"empty", POSIX, L"", L"/", L"/Landmark_detect.pyc"},
        RootCase{"drive_folder", WINDOWS, L"L:\\tools\\launcher.exe", L"L:\\tools",
                 L"L:\\tools/Landmark_detect.pyc"},
        RootCase{"folder_ending_in_colon", POSIX, L"/data/x:/launcher", L"/data/x:",
                 L"/data/x:/Landmark_detect.pyc"},
        // A name with no separator is cut nowhere: the whole name stands for the folder, as the
        // script location's rule has it. No system hands one back (GetModuleFileNameW gives a full
        // path, and the Linux host makes a found name absolute), so no run reads it as a folder.
        RootCase{"no_separator", WINDOWS, L"launcher.exe", L"launcher.exe",
                 L"launcher.exe/Landmark_detect.pyc"},
        // Names no system hands back for its executable, read by the one root rule: the
        // long-path prefix alone ends with its separator, a share's server alone is a root.
        RootCase{"long_path_prefix_alone", WINDOWS, L"\\\\?\\\\launcher.exe", L"\\\\?\\",
                 L"\\\\?\\/Landmark_detect.pyc"},
        RootCase{"share_without_name", WINDOWS, L"\\\\server\\launcher.exe", L"\\\\server\\",
                 L"\\\\server/Landmark_detect.pyc"},
        // Windows reads "/" as it reads "\\"; on POSIX "\\" is a character of the name.
        RootCase{"share_root_slashes", WINDOWS, L"//server/share/launcher.exe", L"//server/share/",
                 L"//server/share/Landmark_detect.pyc"},
        RootCase{"posix_backslash_in_name", POSIX, L"/opt/d/land\\mark", L"/opt/d",
                 L"/opt/d/Landmark_detect.pyc"}),
    [](const auto& info) { return info.param.name; });

TEST(LocateScript, EmptyOwnPathLooksAtTheRootOnly) {
  StrictMock<MockHostSystem> host;
  EXPECT_CALL(host, Family()).WillRepeatedly(Return(SystemFamily::kPosix));
  EXPECT_CALL(host, OwnExecutablePath()).WillOnce(Return(L""));
  EXPECT_CALL(host, PathExists(std::wstring(L"/Landmark_detect.pyc"))).WillOnce(Return(false));
  EXPECT_CALL(host, PathExists(std::wstring(L"/Landmark_detect.py"))).WillOnce(Return(false));
  const ScriptLocation location = LocateScript(host);
  EXPECT_EQ(location.compiledPath, L"/Landmark_detect.pyc");
  EXPECT_FALSE(location.found);
}

}  // namespace
