// PATH and the loader's library folders after PrepareLibrarySearch, and the environment writes
// beneath it, through the real calls: the system's environment and the C runtime's own copy.
#include <gtest/gtest.h>

#include <windows.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "environment/library_search.h"

namespace {

namespace fs = std::filesystem;

const std::wstring ROOT = L"C:/Quorvex/utils/envs/quorvex_100";

std::optional<std::wstring> SystemValue(const wchar_t* name) {
  SetLastError(ERROR_SUCCESS);
  std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
  if (value.empty()) {
    return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                    : std::optional<std::wstring>(L"");
  }
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

std::optional<std::wstring> RuntimeValue(const wchar_t* name) {
  const wchar_t* const value = _wgetenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::wstring>(value);
}

// Both copies at once, bypassing the code under test.
void PutBoth(const wchar_t* name, const std::optional<std::wstring>& value) {
  _wputenv_s(name, value.value_or(L"").c_str());
  SetEnvironmentVariableW(name, value.has_value() ? value->c_str() : nullptr);
}

// A value short enough to read whole, or its length and ends.
std::string Shown(const std::optional<std::wstring>& value) {
  if (!value.has_value()) {
    return "unset";
  }
  const std::wstring& text = *value;
  const std::wstring shown =
      text.size() <= 80 ? text : text.substr(0, 30) + L"..." + text.substr(text.size() - 30);
  return std::to_string(text.size()) + " characters \"" + std::string(shown.begin(), shown.end()) +
         "\"";
}

std::wstring ReadPath() { return SystemValue(L"PATH").value_or(L""); }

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

// PATH as this process had it, put back in both copies.
class SavedPath {
 public:
  SavedPath() : value_(SystemValue(L"PATH")) {}
  ~SavedPath() { PutBoth(L"PATH", value_); }
  SavedPath(const SavedPath&) = delete;
  SavedPath& operator=(const SavedPath&) = delete;

 private:
  std::optional<std::wstring> value_;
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
  const std::wstring prefix = BuildSearchPrefix(ROOT, SystemFamily::kWindows);
  SetEnvironmentVariableW(L"PATH", Expand(GetParam().oldValue, prefix).c_str());
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  PrepareLibrarySearch(ROOT, *host);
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
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  EXPECT_EQ(host->ReadEnvironment(L"PATH"), oldValue);
  PrepareLibrarySearch(ROOT, *host);
  EXPECT_EQ(ReadPath(), BuildSearchPrefix(ROOT, SystemFamily::kWindows) + L";" + oldValue);
}

TEST(LibrarySearch, LibrariesInTheEnvironmentFoldersLoadOnlyAfterwards) {
  const SavedPath saved;
  const std::wstring root = MakeRoot(L"dll-root");
  // A probe of its own name in each folder.
  std::vector<std::wstring> names;
  for (const std::wstring& folder : LibraryFoldersOf(root)) {
    names.push_back(L"probe_" + std::to_wstring(names.size()) + L".dll");
    fs::create_directories(folder);
    fs::copy_file(PROBE_DLL, folder + L"/" + names.back());
  }

  for (const std::wstring& name : names) {
    EXPECT_EQ(LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), nullptr)
        << Shown(name);
  }
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  PrepareLibrarySearch(root, *host);
  for (const std::wstring& name : names) {
    const HMODULE library = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    ASSERT_NE(library, nullptr) << Shown(name);
    using Probe = int (*)();
    const auto probe =
        reinterpret_cast<Probe>(reinterpret_cast<void*>(GetProcAddress(library, "LauncherProbe")));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 42);
    FreeLibrary(library);
  }
}

// The interpreter library comes from the environment root alone: where the root holds none, one
// of its name in a folder that a search by name would take (a registered one) is never loaded.
TEST(LibrarySearch, InterpreterLibraryComesFromTheRootAlone) {
  const SavedPath saved;
  const std::wstring root = MakeRoot(L"interpreter-root");
  // A registered folder other than the root.
  const std::wstring registered = LibraryFoldersOf(root).at(1);
  fs::create_directories(registered);
  const fs::path planted = fs::path(registered + L"/python310.dll").make_preferred();
  fs::copy_file(PROBE_DLL, planted);
  const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(L"");
  PrepareLibrarySearch(root, *host);
  const LibraryLoad load = host->LoadLibraryFrom(root, L"python310.dll");
  EXPECT_EQ(load.library, nullptr);
  EXPECT_EQ(GetModuleHandleW(planted.c_str()), nullptr);
  const std::wstring tried = fs::path(root + L"/python310.dll").make_preferred().wstring();
  EXPECT_TRUE(load.failure.starts_with(tried + L": error 126"))
      << testing::PrintToString(load.failure);
  EXPECT_EQ(std::count(load.failure.begin(), load.failure.end(), L'\n'), 1)
      << testing::PrintToString(load.failure);
}

// In a fresh process no earlier putenv can have refreshed the C runtime's copy (Wine's rebuilds
// the whole copy from the system's on every call; Windows' never does), so only a write that
// reaches that copy itself shows there: the interpreter builds os.environ from it.
struct FreshProcessCase {
  std::string name;
  std::optional<std::wstring> inherited;  // PATH as the child is started with it
  std::wstring afterPrefix;
};

void PrintTo(const FreshProcessCase& testCase, std::ostream* out) { *out << testCase.name; }

class FreshProcessPath : public ::testing::TestWithParam<FreshProcessCase> {};

TEST_P(FreshProcessPath, RuntimeAndSystemHoldTheNewPath) {
  const FreshProcessCase& c = GetParam();
  std::optional<ChildResult> result;
  {
    const SavedPath saved;
    PutBoth(L"PATH", c.inherited);
    result = RunChild(OwnExecutablePath(), {L"--child-library-search-path", ROOT}, "");
  }
  EXPECT_EQ(result->exitCode, 0U);
  EXPECT_EQ(result->err, "");
  auto fields = ChildFields(result->out);
  const std::wstring expected = BuildSearchPrefix(ROOT, SystemFamily::kWindows) + c.afterPrefix;
  EXPECT_TRUE(fields[L"system"] == expected)
      << Shown(fields[L"system"]) << " instead of " << Shown(expected);
  EXPECT_EQ(fields.count(L"runtime unset"), 0U);
  EXPECT_TRUE(fields[L"runtime"] == expected)
      << Shown(fields[L"runtime"]) << " instead of " << Shown(expected);
}

const std::wstring LONG_PATH = std::wstring(32000, L'x') + L"END";

INSTANTIATE_TEST_SUITE_P(Table, FreshProcessPath,
                         ::testing::Values(FreshProcessCase{"system32", L"C:\\Windows\\system32",
                                                            L";C:\\Windows\\system32"},
                                           FreshProcessCase{"unset", std::nullopt, L";"},
                                           FreshProcessCase{"long", LONG_PATH, L";" + LONG_PATH}),
                         [](const auto& info) { return info.param.name; });

// SetEnvironment leaves the system's copy exactly as asked and the C runtime's as close as it
// can hold it.
struct SetCase {
  std::string name;
  std::optional<std::wstring> before;
  std::optional<std::wstring> value;
  std::optional<std::wstring> system;
  std::optional<std::wstring> runtime;
};

void PrintTo(const SetCase& testCase, std::ostream* out) { *out << testCase.name; }

class SetEnvironment : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetEnvironment, ReachesTheSystemAndTheCRuntime) {
  const SetCase& c = GetParam();
  const wchar_t* const name = L"LAUNCHER_TEST_VARIABLE";
  PutBoth(name, c.before);
  CreateNativeHostSystem(L"")->SetEnvironment(name, c.value);
  const std::optional<std::wstring> system = SystemValue(name);
  const std::optional<std::wstring> runtime = RuntimeValue(name);
  PutBoth(name, std::nullopt);
  EXPECT_TRUE(system == c.system) << Shown(system) << " instead of " << Shown(c.system);
  EXPECT_TRUE(runtime == c.runtime) << Shown(runtime) << " instead of " << Shown(c.runtime);
}

// The C runtime holds values shorter than _MAX_ENV (32767) characters; Windows none longer.
const std::wstring LONGEST(32766, L'v');

INSTANTIATE_TEST_SUITE_P(
    Table, SetEnvironment,
    ::testing::Values(
        SetCase{"set", std::nullopt, L"utf-8", L"utf-8", L"utf-8"},
        SetCase{"replace", L"old", L"new", L"new", L"new"},
        SetCase{"remove", L"old", std::nullopt, std::nullopt, std::nullopt},
        SetCase{"remove_unset", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // The C runtime keeps no empty value: an empty one is absent from its copy alone.
        SetCase{"empty", L"old", L"", L"", std::nullopt},
        SetCase{"longest", L"old", LONGEST, LONGEST, LONGEST},
        SetCase{"one_too_long", L"old", LONGEST + L"v", L"old", L"old"},
        SetCase{"far_too_long", L"old", std::wstring(40000, L'w'), L"old", L"old"}),
    [](const auto& info) { return info.param.name; });

// A block may hold one name in several spellings; the system's and the C runtime's calls change
// only the first, and os.environ keeps the last. A fresh process started with such a block holds
// the name once afterwards in both copies, in the launcher's spelling.
struct SpellingCase {
  std::string name;
  std::vector<std::wstring> block;  // the spellings the child is started with, in this order
  std::optional<std::wstring> value;
  std::map<std::wstring, std::wstring> expected;
};

void PrintTo(const SpellingCase& testCase, std::ostream* out) { *out << testCase.name; }

class SpelledTwice : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(SpelledTwice, LeavesOneEntryInEachCopy) {
  const SpellingCase& c = GetParam();
  std::vector<std::wstring> arguments = {L"--child-set-environment", L"LAUNCHER_SPELLED"};
  if (c.value.has_value()) {
    arguments.push_back(*c.value);
  }
  const ChildResult result = RunChild(OwnExecutablePath(), arguments, "", c.block);
  EXPECT_EQ(result.exitCode, 0U);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ChildFields(result.out), c.expected);
}

const std::map<std::wstring, std::wstring> SET_ONCE = {{L"system 1", L"LAUNCHER_SPELLED=new"},
                                                       {L"runtime 1", L"LAUNCHER_SPELLED=new"}};

INSTANTIATE_TEST_SUITE_P(
    Table, SpelledTwice,
    ::testing::Values(
        SpellingCase{"upper_case_first",
                     {L"LAUNCHER_SPELLED=first", L"Launcher_Spelled=second"},
                     L"new",
                     SET_ONCE},
        SpellingCase{"mixed_case_first",
                     {L"Launcher_Spelled=second", L"LAUNCHER_SPELLED=first"},
                     L"new",
                     SET_ONCE},
        SpellingCase{"three_spellings",
                     {L"launcher_spelled=a", L"LAUNCHER_SPELLED=b", L"Launcher_Spelled=c"},
                     L"new",
                     SET_ONCE},
        SpellingCase{
            "removed", {L"LAUNCHER_SPELLED=first", L"Launcher_Spelled=second"}, std::nullopt, {}},
        // The C runtime keeps no empty value.
        SpellingCase{"emptied",
                     {L"Launcher_Spelled=second", L"LAUNCHER_SPELLED=first"},
                     L"",
                     {{L"system 1", L"LAUNCHER_SPELLED="}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
