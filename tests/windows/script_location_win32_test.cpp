// LocateScript on the real GetModuleFileNameW and GetFileAttributesW, run in a copy of this
// executable placed in a folder of the test's choosing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <windows.h>

#include "child_process.h"
#include "platform/host_system.h"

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

// Behind "\\?\" the system takes a name unparsed, and "/" is no separator there: Windows then
// finds no such file, Wine refuses the name (error 123). The host spells the launcher's names,
// which join with "/", for the file system.
TEST(ScriptLocationWin32, LongPathPrefixedNameWithSlashesIsFound) {
  const fs::path folder = FreshFolder(L"launcher-locate-long-prefix");
  std::ofstream(folder / L"Landmark_detect.pyc") << "x";
  const std::wstring prefixed = L"\\\\?\\" + fs::canonical(folder).wstring();
  ASSERT_EQ(GetFileAttributesW((prefixed + L"/Landmark_detect.pyc").c_str()),
            INVALID_FILE_ATTRIBUTES);
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  const struct {
    std::wstring name;
    bool exists;
  } cases[] = {
      {prefixed + L"/Landmark_detect.pyc", true},
      {prefixed + L"\\Landmark_detect.pyc", true},
      {prefixed + L"/Landmark_detect.py", false},
      {fs::canonical(folder).wstring() + L"/Landmark_detect.pyc", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host->PathExists(c.name), c.exists) << testing::PrintToString(c.name);
  }
}

}  // namespace
