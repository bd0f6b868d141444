// LocateScript on the real GetModuleFileNameW and GetFileAttributesW, run in a copy of this
// executable placed in a folder of the test's choosing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

std::map<std::wstring, std::wstring> Locate(const fs::path& folder) {
  const fs::path copy = folder / L"launcher.exe";
  fs::copy_file(OwnExecutablePath(), copy, fs::copy_options::overwrite_existing);
  return ChildFields(RunChild(copy.wstring(), {L"--child-locate"}, "").out);
}

TEST(ScriptLocationWin32, DirectoryKeepsBackslashesAndCandidatesUseSlashes) {
  const fs::path folder = FreshFolder(L"launcher-locate-plain");
  std::ofstream(folder / L"Landmark_detect.pyc") << "x";
  auto fields = Locate(folder);
  const std::wstring expected = fs::canonical(folder).wstring();
  EXPECT_EQ(fields[L"exe"], expected);
  EXPECT_NE(fields[L"exe"].find(L'\\'), std::wstring::npos);
  EXPECT_EQ(fields[L"compiled"], expected + L"/Landmark_detect.pyc");
  EXPECT_EQ(fields[L"source"], expected + L"/Landmark_detect.py");
  EXPECT_EQ(fields[L"found"], L"1");
}

TEST(ScriptLocationWin32, SourceAloneIsFound) {
  const fs::path folder = FreshFolder(L"launcher-locate-source");
  std::ofstream(folder / L"Landmark_detect.py") << "x";
  auto fields = Locate(folder);
  EXPECT_EQ(fields[L"found"], L"1");
}

TEST(ScriptLocationWin32, FolderNamedLikeTheCompiledScriptCountsAsPresent) {
  const fs::path folder = FreshFolder(L"launcher-locate-folder");
  fs::create_directory(folder / L"Landmark_detect.pyc");
  auto fields = Locate(folder);
  EXPECT_EQ(fields[L"found"], L"1");
}

TEST(ScriptLocationWin32, NeitherPresentIsNotFound) {
  auto fields = Locate(FreshFolder(L"launcher-locate-none"));
  EXPECT_EQ(fields[L"found"], L"0");
}

}  // namespace
