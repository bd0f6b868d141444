// What the detection script receives: its two arguments and the process it runs in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

struct FolderCase {
  std::string name;
  std::string typedInput;  // what is typed at the prompt, line end included
  std::string expected;    // the bytes main's first argument encodes to
};

void PrintTo(const FolderCase& testCase, std::ostream* out) { *out << testCase.name; }

class TypedFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(TypedFolder, ReachesMainUnchanged) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  const ProcessResult result = RunProcess(sandbox.Options({}), GetParam().typedInput);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "DICOM directory: \nErrorCode: 0\n아무 키나 누르세요...");
  EXPECT_EQ(sandbox.ReadReport()["dicom"], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypedFolder,
    ::testing::Values(FolderCase{"plain", "/data/case01\n", "/data/case01"},
                      FolderCase{"korean", "/자료/환자 01\n", "/자료/환자 01"},
                      FolderCase{"blanks_and_quotes", "  \"/data/a b\"  \n", "  \"/data/a b\"  "},
                      FolderCase{"blanks_only", "   \n", "   "},
                      FolderCase{"crlf_line_end", "/data/case01\r\n", "/data/case01"},
                      FolderCase{"lone_cr_stays", "/data/a\rb\n", "/data/a\rb"},
                      FolderCase{"input_ends_without_line_feed", "/data/case01", "/data/case01"},
                      FolderCase{"invalid_utf8", "/data/\xff\xfe\xed\xa0\x80\n",
                                 "/data/\xff\xfe\xed\xa0\x80"}),
    [](const auto& info) { return info.param.name; });

TEST(ScriptCall, PassedFolderAndExecutableFolderReachMainAsTwoStrings) {
  const Sandbox sandbox("실행 폴더");
  sandbox.InstallScript("report.py");
  const std::string folder = "/자료/환자 01/\xff";
  const ProcessResult result = RunProcess(sandbox.Options({folder}));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "DICOM 경로: " + folder + "\nErrorCode: 0\n");
  auto report = sandbox.ReadReport();
  EXPECT_EQ(report["argc"], "2");
  EXPECT_EQ(report["kwargs"], "0");
  EXPECT_EQ(report["types"], "str,str");
  EXPECT_EQ(report["dicom"], folder);
  EXPECT_EQ(report["exe"], sandbox.Folder());
}

TEST(ScriptCall, CompiledScriptAloneIsFoundAndRun) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py", /*compiled=*/true);
  const ProcessResult result = RunProcess(sandbox.Options({"/data"}));
  EXPECT_EQ(result.out, "DICOM 경로: /data\nErrorCode: 0\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sandbox.ReadReport()["module_file"], sandbox.Folder() + "/Landmark_detect.pyc");
}

// The launcher's references to the arguments, the result and the module end with the call:
// a forgotten one would keep the result's and the module's release lines away. The leak check
// cannot tell them from what CPython itself keeps past its shutdown.
TEST(ScriptCall, LauncherKeepsNoReferenceToWhatItHandled) {
  const Sandbox sandbox;
  sandbox.InstallScript("references.py");
  const ProcessResult result = RunProcess(sandbox.Options({"/data"}));
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_EQ(result.err, "");
  for (const char* line :
       {"references 3 3\n", "result released\n", "module released\n", "ErrorCode: 3\n"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << " in " << result.out;
  }
}

TEST(ScriptCall, ScriptSeesTheEnvironmentTheLauncherPrepared) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  ProcessOptions options = sandbox.Options({"/data"});
  options.environment["PATH"] = "/usr/bin:/bin";
  options.environment["PYTHONIOENCODING"] = "latin-1";
  options.environment["PYTHONPATH"] = std::nullopt;
  options.environment["LC_ALL"] = "C";
  const ProcessResult result = RunProcess(options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  auto report = sandbox.ReadReport();
  EXPECT_EQ(report["PATH"], ExpectedSearchPrefix() + ":/usr/bin:/bin");
  // Names are bytes here: the streams hand a name that is not UTF-8 on as its own bytes.
  EXPECT_EQ(report["PYTHONIOENCODING"], "utf-8:surrogateescape");
  EXPECT_EQ(report["PYTHONPATH"], "<unset>");
  // Under the C locale too, folder names are UTF-8 to the script.
  EXPECT_EQ(report["fsencoding"], "utf-8");
}

void ExpectExecutableFolderBeforeSitePackages(bool repeatedEntry, const std::string& launcher);

TEST(ScriptCall, ExecutableFolderSitsAfterTheStandardLibraryAndBeforeSitePackages) {
  for (const bool repeatedEntry : {false, true}) {
    SCOPED_TRACE(repeatedEntry ? "PYTHONPATH repeats an entry" : "PYTHONPATH unset");
    ExpectExecutableFolderBeforeSitePackages(repeatedEntry, LAUNCHER_EXECUTABLE);
  }
  // Site writes each entry of a root with "/./" in it another way.
  SCOPED_TRACE("root spelled with /./");
  ExpectExecutableFolderBeforeSitePackages(false, DOTTED_ENV_LAUNCHER_EXECUTABLE);
}

void ExpectExecutableFolderBeforeSitePackages(bool repeatedEntry, const std::string& launcher) {
  const Sandbox sandbox("launcher", launcher);
  sandbox.InstallScript("report.py");
  ProcessOptions options = sandbox.Options({"/data"});
  // Site drops the repeated entry, so sys.path is one shorter than the computed search.
  const std::string extra = sandbox.Scratch() + "/extra";
  std::filesystem::create_directory(extra);
  options.environment["PYTHONPATH"] =
      repeatedEntry ? std::optional<std::string>(extra + ":" + extra) : std::nullopt;
  const ProcessResult result = RunProcess(options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  auto report = sandbox.ReadReport();
  const std::vector<std::string> path = Lines(report["sys_path"]);
  const auto folder = std::find(path.begin(), path.end(), sandbox.Folder());
  ASSERT_NE(folder, path.end()) << report["sys_path"];
  const auto stdlib = std::find(path.begin(), path.end(), report["stdlib"]);
  ASSERT_NE(stdlib, path.end());
  EXPECT_LT(stdlib, folder);
  for (auto entry = path.begin(); entry != folder; ++entry) {
    EXPECT_EQ(entry->find("site-packages"), std::string::npos) << *entry;
  }
  EXPECT_EQ(std::count(path.begin(), path.end(), sandbox.Folder()), 1);
  for (const std::string& entry : path) {
    EXPECT_NE(entry, "");
    EXPECT_NE(entry, ".");
    EXPECT_NE(entry, sandbox.Scratch());
  }
}

TEST(ScriptCall, ModuleInTheWorkingDirectoryIsNeverImported) {
  const Sandbox sandbox;
  std::ofstream(sandbox.Scratch() + "/Landmark_detect.py") << "def main(d, e):\n    return 55\n";
  // Without a script beside the launcher the run ends with 103 before the interpreter starts.
  EXPECT_EQ(RunProcess(sandbox.Options({"/data"})).exitStatus, 103);
  // With a script beside it, that one runs and not the working directory's.
  sandbox.InstallScript("returns.py");
  ProcessOptions options = sandbox.Options({"/data"});
  options.environment["FIXTURE_RESULT"] = "7";
  EXPECT_EQ(RunProcess(options).exitStatus, 7);
}

// An empty entry of the caller's PYTHONPATH would put the working directory first in the module
// search: it is dropped, the other entries keep their order, and a Landmark_detect.py where the
// caller stands never runs.
TEST(ScriptCall, EmptyModuleSearchEntriesNeverSearchTheWorkingDirectory) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  std::ofstream(sandbox.Scratch() + "/Landmark_detect.py") << "def main(d, e):\n    return 66\n";
  const std::string a = sandbox.Scratch() + "/a";
  const std::string b = sandbox.Scratch() + "/b";
  struct Case {
    std::string given;
    std::string kept;
  };
  for (const Case& c : {Case{":" + a, a}, Case{a + "::" + b, a + ":" + b}, Case{a + ":", a},
                        Case{":", "<unset>"}}) {
    SCOPED_TRACE("PYTHONPATH=" + c.given);
    ProcessOptions options = sandbox.Options({"/data"});
    options.environment["PYTHONPATH"] = c.given;
    const ProcessResult result = RunProcess(options);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto report = sandbox.ReadReport();
    EXPECT_EQ(report["PYTHONPATH"], c.kept);
    const std::vector<std::string> path = Lines(report["sys_path"]);
    EXPECT_EQ(std::count(path.begin(), path.end(), ""), 0) << report["sys_path"];
    EXPECT_EQ(std::count(path.begin(), path.end(), sandbox.Scratch()), 0) << report["sys_path"];
    if (c.kept != "<unset>") {
      EXPECT_EQ(path.front(), a) << report["sys_path"];
    }
  }
}

TEST(ScriptCall, FolderNamedLikeTheCompiledScriptCountsAsPresent) {
  const Sandbox sandbox;
  std::filesystem::create_directory(sandbox.Folder() + "/Landmark_detect.pyc");
  const ProcessResult result = RunProcess(sandbox.Options({"/data"}));
  // The run goes on to the interpreter, which finds no importable module.
  EXPECT_EQ(result.out, "DICOM 경로: /data\n[ERROR 105] 모듈 임포트 실패\nErrorCode: 105\n");
  EXPECT_EQ(result.exitStatus, 105);
  EXPECT_NE(result.err.find("ModuleNotFoundError"), std::string::npos) << result.err;
}

struct PathCase {
  std::string name;
  std::optional<std::string> oldPath;
  std::string expectedSuffix;  // what follows the prefix
};

void PrintTo(const PathCase& testCase, std::ostream* out) { *out << testCase.name; }

class PathVariable : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathVariable, GetsTheFoldersInFront) {
  const Sandbox sandbox;
  sandbox.InstallScript("report.py");
  ProcessOptions options = sandbox.Options({"/data"});
  options.environment["PATH"] = GetParam().oldPath;
  const ProcessResult result = RunProcess(options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sandbox.ReadReport()["PATH"], ExpectedSearchPrefix() + GetParam().expectedSuffix);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathVariable,
    ::testing::Values(PathCase{"unset_keeps_the_default_search", std::nullopt,
                               // The C library's default command search.
                               ":/bin:/usr/bin"},
                      PathCase{"empty", "", ""},
                      PathCase{"ends_with_separator", "/usr/bin:", ":/usr/bin:"},
                      PathCase{"already_prefixed", ExpectedSearchPrefix() + ":/usr/bin",
                               ":" + ExpectedSearchPrefix() + ":/usr/bin"},
                      // One environment string may hold at most 128 KiB on Linux.
                      PathCase{"very_long", "/usr/bin:" + std::string(120 * 1024, 'p'),
                               ":/usr/bin:" + std::string(120 * 1024, 'p')}),
    [](const auto& info) { return info.param.name; });

}  // namespace
