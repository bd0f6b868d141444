// The whole landmark-launcher.exe on every end that needs no interpreter, and on the end where
// the interpreter library cannot be found: UTF-16LE bytes with CR LF on a pipe, and the exit
// status.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "readable_text.h"

namespace {

namespace fs = std::filesystem;

struct ExeCase {
  std::string name;
  bool script;
  std::vector<std::wstring> arguments;
  std::wstring typed;     // UTF-16 on standard input
  std::wstring expected;  // here and in stderrHas "{dir}" stands for the launcher's folder
  unsigned long exitCode;
  std::string stderrHas;  // empty: standard error stays empty
};

// `text` with each "{dir}" replaced by `folder`.
template <typename Text>
Text Filled(Text text, const Text& folder) {
  const Text placeholder{'{', 'd', 'i', 'r', '}'};
  for (std::size_t at = text.find(placeholder); at != Text::npos; at = text.find(placeholder, at)) {
    text.replace(at, placeholder.size(), folder);
    at += folder.size();
  }
  return text;
}

void PrintTo(const ExeCase& testCase, std::ostream* out) { *out << testCase.name; }

class LauncherExe : public ::testing::TestWithParam<ExeCase> {};

TEST_P(LauncherExe, WritesUtf16LinesAndExitsWithTheOutcome) {
  const ExeCase& c = GetParam();
  const fs::path launcher =
      PlaceLauncher(LAUNCHER_EXE_PATH, L"launcher-exe-" + fs::path(c.name).wstring());
  const fs::path folder = launcher.parent_path();
  if (c.script) {
    std::ofstream(folder / L"Landmark_detect.py") << "def main(d, e):\n    return 0\n";
  }
  const ChildResult result = RunChild(launcher.wstring(), c.arguments, Utf16Bytes(c.typed));

  const std::wstring dir = fs::canonical(folder).wstring();
  const std::wstring expected = Filled(c.expected, dir);
  EXPECT_EQ(result.out, Utf16Bytes(expected))
      << ComparedAsText(FromUtf16Bytes(result.out), expected);
  EXPECT_EQ(result.exitCode, c.exitCode);
  ExpectStandardError(result.err, Filled(c.stderrHas, Utf8Text(dir)));
}

const std::wstring FOLDER = L"C:\\자료\\환자 01";

INSTANTIATE_TEST_SUITE_P(
    Table, LauncherExe,
    ::testing::Values(
        ExeCase{"echo_and_no_script",
                false,
                {FOLDER},
                L"",
                L"DICOM 경로: " + FOLDER +
                    L"\r\n[ERROR 103] 스크립트 없음: {dir}/Landmark_detect.pyc\r\n",
                103,
                ""},
        ExeCase{"empty_argument",
                true,
                {L""},
                L"",
                L"DICOM 경로: \r\n[ERROR 201] DICOM 경로 없음\r\n",
                201,
                ""},
        ExeCase{"prompt_empty_line_waits",
                true,
                {},
                L"\r\nk",
                L"DICOM directory: \r\n[ERROR 201] DICOM 경로 없음\r\n",
                201,
                ""},
        ExeCase{"prompt_and_no_script",
                false,
                {},
                FOLDER + L"\r\nk",
                L"DICOM directory: \r\n[ERROR 103] 스크립트 없음: {dir}/Landmark_detect.pyc\r\n",
                103,
                ""},
        ExeCase{"library_missing",
                true,
                {FOLDER},
                L"",
                L"DICOM 경로: " + FOLDER + L"\r\nUnknown error occurred\r\nErrorCode: 999\r\n",
                999,
                "Cannot load the interpreter library python310.dll:\r\n"},
        ExeCase{"library_missing_interactive",
                true,
                {},
                FOLDER + L"\r\nk",
                L"DICOM directory: \r\nUnknown error occurred\r\nErrorCode: 999\r\n"
                L"아무 키나 누르세요...",
                999,
                "python310.dll: error 126"}),
    [](const auto& info) { return info.param.name; });

// A library named python310.dll beside the launcher, where the system's search by name looks
// first, is no interpreter library of the launcher's: the environment root holds none, and the
// run ends as one without it.
TEST(LauncherExe, InterpreterLibraryBesideTheLauncherIsNotLoaded) {
  const fs::path launcher = PlaceLauncher(LAUNCHER_EXE_PATH, L"launcher-exe-library-beside");
  const fs::path folder = launcher.parent_path();
  std::ofstream(folder / L"Landmark_detect.py") << "def main(d, e):\n    return 0\n";
  fs::copy_file(PROBE_DLL, folder / L"python310.dll");
  const ChildResult result = RunChild(launcher.wstring(), {FOLDER}, "");
  EXPECT_EQ(result.out, Utf16Bytes(L"DICOM 경로: " + FOLDER +
                                   L"\r\nUnknown error occurred\r\nErrorCode: 999\r\n"));
  EXPECT_EQ(result.exitCode, 999UL);
  EXPECT_NE(result.err.find("Cannot load the interpreter library python310.dll:\r\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("has no symbol"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("\r\npython310.dll: "), std::string::npos) << result.err;
}

}  // namespace
