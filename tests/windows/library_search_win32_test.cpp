// PATH and the loader's library folders after PrepareLibrarySearch, through the real calls.
#include <gtest/gtest.h>

#include <windows.h>
#include <filesystem>
#include <memory>

#include "environment/library_search.h"

namespace {

namespace fs = std::filesystem;

std::wstring ReadPath() {
  std::wstring value(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  value.resize(GetEnvironmentVariableW(L"PATH", value.data(), static_cast<DWORD>(value.size())));
  return value;
}

// A fresh environment root under the temporary folder, written with forward slashes as the
// launcher's own root is.
std::wstring MakeRoot(const std::wstring& name) {
  fs::path root = fs::temp_directory_path() / (L"launcher-" + name);
  fs::remove_all(root);
  fs::create_directories(root);
  std::wstring text = root.wstring();
  for (wchar_t& character : text) {
    if (character == L'\\') {
      character = L'/';
    }
  }
  return text;
}

class SavedPath {
 public:
  SavedPath() : value_(ReadPath()) {}
  ~SavedPath() { SetEnvironmentVariableW(L"PATH", value_.c_str()); }
  SavedPath(const SavedPath&) = delete;
  SavedPath& operator=(const SavedPath&) = delete;

 private:
  std::wstring value_;
};

struct PathCase {
  std::string name;
  std::wstring oldValue;  // "{prefix}" stands for the prefix
  std::wstring expected;
};

void PrintTo(const PathCase& testCase, std::ostream* out) { *out << testCase.name; }

std::wstring Expand(std::wstring text, const std::wstring& prefix) {
  for (std::size_t at = text.find(L"{prefix}"); at != std::wstring::npos;
       at = text.find(L"{prefix}")) {
    text.replace(at, 8, prefix);
  }
  return text;
}

class PathValue : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathValue, IsThePrefixASemicolonAndTheOldValue) {
  const SavedPath saved;
  const std::wstring root = L"C:/Quorvex/utils/envs/quorvex_100";
  const std::wstring prefix = BuildSearchPrefix(root, {L';', true});
  SetEnvironmentVariableW(L"PATH", Expand(GetParam().oldValue, prefix).c_str());
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  PrepareLibrarySearch(root, *host);
  EXPECT_EQ(ReadPath(), Expand(GetParam().expected, prefix));
}

INSTANTIATE_TEST_SUITE_P(Table, PathValue,
                         ::testing::Values(PathCase{"system32", L"C:\\Windows\\system32",
                                                    L"{prefix};C:\\Windows\\system32"},
                                           PathCase{"empty", L"", L"{prefix};"},
                                           PathCase{"trailing_semicolon", L"C:\\a;",
                                                    L"{prefix};C:\\a;"},
                                           PathCase{"prefix_already_there", L"{prefix};C:\\a",
                                                    L"{prefix};{prefix};C:\\a"}),
                         [](const auto& info) { return info.param.name; });

TEST(LibrarySearch, LongOldValueIsReadWhole) {
  const SavedPath saved;
  const std::wstring oldValue = std::wstring(32000, L'x') + L"END";
  SetEnvironmentVariableW(L"PATH", oldValue.c_str());
  const std::wstring root = L"C:/Quorvex/utils/envs/quorvex_100";
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  EXPECT_EQ(host->ReadEnvironment(L"PATH"), oldValue);
  PrepareLibrarySearch(root, *host);
  EXPECT_EQ(ReadPath(), BuildSearchPrefix(root, {L';', true}) + L";" + oldValue);
}

TEST(LibrarySearch, LibrariesInTheEnvironmentFoldersLoadOnlyAfterwards) {
  const SavedPath saved;
  const std::wstring root = MakeRoot(L"dll-root");
  fs::create_directories(root + L"/Library/bin");
  fs::create_directories(root + L"/DLLs");
  fs::copy_file(PROBE_DLL, root + L"/Library/bin/probe_library_bin.dll");
  fs::copy_file(PROBE_DLL, root + L"/DLLs/probe_dlls.dll");

  for (const wchar_t* name : {L"probe_library_bin.dll", L"probe_dlls.dll"}) {
    EXPECT_EQ(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), nullptr) << name;
  }
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  PrepareLibrarySearch(root, *host);
  for (const wchar_t* name : {L"probe_library_bin.dll", L"probe_dlls.dll"}) {
    const HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    ASSERT_NE(library, nullptr) << name;
    using Probe = int (*)();
    const auto probe =
        reinterpret_cast<Probe>(reinterpret_cast<void*>(GetProcAddress(library, "LauncherProbe")));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 42);
    FreeLibrary(library);
  }
}

}  // namespace
