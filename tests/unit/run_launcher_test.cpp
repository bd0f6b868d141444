// The launch sequence's own decisions, on a scripted platform: which ends wait, the catch-all of
// the guarded region, the ends where the interpreter library fails the launcher, and what is in
// place before the first line and before the library loads.
#include "launcher/run_launcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "environment/library_search.h"
#include "readable_text.h"
#include "test_doubles.h"

namespace {

// A library that exports nothing at all.
class EmptyLibrary final : public LoadedLibrary {
 public:
  void* FindSymbol(const char* /*name*/) const override { return nullptr; }
  std::wstring FilePath() const override { return L"/env/lib/libpython3.10.so.1.0"; }
};

enum class Library { kNeverLoaded, kMissing, kEmpty };

// How the launcher is started: with the folder as its argument, bare (a person types it), or
// with no argument vector at all, which prompts but never waits.
enum class Start { kPassed, kTyped, kNoArgumentVector };

struct EndCase {
  std::string name;
  std::wstring folder;
  bool scriptPresent;
  bool ownPathThrows;
  Library library;
  OutcomeCode outcome;
  std::wstring lines;  // the launcher's lines after the folder's, each followed by its flush
  bool reported;       // the "ErrorCode: " line follows, with the pause when interactive
  std::wstring diagnosticsHave;
};

void PrintTo(const EndCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<EndCase> Ends() {
  return {
      {"empty_folder", L"", true, false, Library::kNeverLoaded, 201,
       L"[ERROR 201] DICOM 경로 없음\n|", false, L""},
      {"no_script", L"/d", false, false, Library::kNeverLoaded, 103,
       L"[ERROR 103] 스크립트 없음: /opt/d/Landmark_detect.pyc\n|", false, L""},
      {"out_of_memory_in_region", L"/d", true, true, Library::kNeverLoaded, 999,
       L"Unknown error occurred\n|", true, L"Out of memory\n"},
      {"library_missing", L"/d", true, false, Library::kMissing, 999, L"Unknown error occurred\n|",
       true, L"libpython3.10.so.1.0:\n/env/lib/libpython3.10.so.1.0: no such file\n"},
      {"library_lacks_a_function", L"/d", true, false, Library::kEmpty, 999,
       L"Unknown error occurred\n|", true, L"has no symbol Py_FinalizeEx"},
  };
}

std::string NameOf(Start start) {
  static const char* const STARTS[] = {"passed", "typed", "no_argument_vector"};
  return STARTS[static_cast<int>(start)];
}

void PrintTo(Start start, std::ostream* out) { *out << NameOf(start); }

std::string CaseName(const std::tuple<EndCase, Start>& param) {
  return std::get<0>(param).name + "_" + NameOf(std::get<1>(param));
}

class Sequence : public ::testing::TestWithParam<std::tuple<EndCase, Start>> {};

TEST_P(Sequence, EndsAsTheRunDemands) {
  const auto& [c, start] = GetParam();
  FakeHost host;
  host.ownPathThrows = c.ownPathThrows;
  if (c.scriptPresent) {
    host.existingPaths.insert(L"/opt/d/Landmark_detect.pyc");
  }
  if (c.library == Library::kEmpty) {
    host.loadLibrary = [](const FakeHost&, const std::wstring&, const std::wstring&) {
      LibraryLoad load;
      load.library = std::make_unique<EmptyLibrary>();
      return load;
    };
  }
  FakeConsole console;
  std::vector<const wchar_t*> argv;
  std::wstring expected;
  if (start == Start::kPassed) {
    argv = {L"l", c.folder.c_str()};
    console.input = L"k";
    expected = L"DICOM 경로: " + c.folder + L"\n|";
  } else {
    if (start == Start::kTyped) {
      argv = {L"l"};
    }
    console.input = c.folder + L"\nk";
    expected = L"DICOM directory: \n|";
  }
  const bool interactive = start == Start::kTyped;
  const bool waits = interactive && (c.reported || c.outcome == 201);
  expected += c.lines;
  if (c.reported) {
    expected += L"ErrorCode: " + std::to_wstring(c.outcome) + L"\n|";
    if (interactive) {
      expected += L"아무 키나 누르세요...";
    }
  }
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  EXPECT_EQ(RunLauncher(argc, argv.data(), L"/env", host, console), c.outcome);
  EXPECT_EQ(console.written, expected) << ComparedAsText(console.written, expected);
  EXPECT_EQ(console.input, waits ? L"" : L"k");
  EXPECT_EQ(host.loadsTried.empty(), c.library == Library::kNeverLoaded);
  if (c.diagnosticsHave.empty()) {
    EXPECT_EQ(console.diagnostics, L"");
  } else {
    EXPECT_NE(console.diagnostics.find(c.diagnosticsHave), std::wstring::npos)
        << testing::PrintToString(console.diagnostics);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Sequence,
                         ::testing::Combine(::testing::ValuesIn(Ends()),
                                            ::testing::Values(Start::kPassed, Start::kTyped,
                                                              Start::kNoArgumentVector)),
                         [](const auto& info) { return CaseName(info.param); });

// Everything the preparation sets is in place when the first text is written.
TEST(Preparation, IsDoneBeforeTheFirstLine) {
  FakeHost host;
  FakeConsole console;
  bool checked = false;
  console.onFirstWrite = [&] {
    checked = true;
    EXPECT_TRUE(host.priorityRaised);
    EXPECT_EQ(host.registeredFolders.size(), LIBRARY_FOLDERS.size());
    EXPECT_EQ(host.environment[L"PATH"],
              BuildSearchPrefix(L"/env", SystemFamily::kPosix) + L":/bin:/usr/bin");
    EXPECT_TRUE(console.configured);
  };
  const wchar_t* argv[] = {L"l", L"", nullptr};
  EXPECT_EQ(RunLauncher(2, argv, L"/env", host, console), 201);
  EXPECT_TRUE(checked);
}

// The library loads only once the environment's folders are registered and on PATH, with the
// stream encoding set, UTF-8 mode asked of child interpreters whatever the caller asked, and a
// stale home gone, since its C runtime may copy the environment then.
TEST(Preparation, IsDoneBeforeTheLibraryLoads) {
  FakeHost host;
  host.existingPaths.insert(L"/opt/d/Landmark_detect.py");
  host.environment[L"PYTHONHOME"] = L"/stale";
  host.environment[L"PYTHONUTF8"] = L"0";
  host.environment[L"LANDMARK_LAUNCHER_OUTPUT"] = L"utf-8";
  bool checked = false;
  host.loadLibrary = [&](const FakeHost& state, const std::wstring& folder,
                         const std::wstring& file) {
    checked = true;
    EXPECT_EQ(folder, L"/env/lib");
    EXPECT_EQ(file, L"libpython3.10.so.1.0");
    EXPECT_EQ(state.registeredFolders.front(), L"/env");
    EXPECT_EQ(state.environment.at(L"PATH").rfind(
                  BuildSearchPrefix(L"/env", SystemFamily::kPosix) + L":", 0),
              0U);
    EXPECT_EQ(state.environment.at(L"PYTHONIOENCODING"), L"utf-8:surrogateescape");
    EXPECT_EQ(state.environment.at(L"PYTHONUTF8"), L"1");
    EXPECT_EQ(state.environment.count(L"PYTHONHOME"), 0U);
    EXPECT_EQ(state.environment.count(L"LANDMARK_LAUNCHER_OUTPUT"), 0U);
    return LibraryLoad{nullptr, L"not here\n"};
  };
  FakeConsole console;
  const wchar_t* argv[] = {L"l", L"/d", nullptr};
  EXPECT_EQ(RunLauncher(2, argv, L"/env", host, console), 999);
  EXPECT_TRUE(checked);
}

// A calling program's request for UTF-8 lines reaches the console before the first line, spelt
// utf-8 or utf8 in any case of its letters; anything else keeps the default. The variable is
// gone either way.
TEST(OutputEncoding, FollowsTheCallersRequest) {
  const std::vector<std::pair<std::optional<std::wstring>, bool>> cases = {
      {std::nullopt, false}, {L"utf-8", true}, {L"UTF-8", true},   {L"utf8", true},
      {L"Utf8", true},       {L"", false},     {L"utf-16", false}, {L"utf_8", false},
      {L"utf-8 ", false},    {L"utf", false},  {L"utf88", false}};
  for (const auto& [value, utf8] : cases) {
    SCOPED_TRACE(testing::PrintToString(value));
    FakeHost host;
    if (value.has_value()) {
      host.environment[L"LANDMARK_LAUNCHER_OUTPUT"] = *value;
    }
    FakeConsole console;
    bool before = false;
    console.onFirstWrite = [&] { before = console.outputAsUtf8; };
    const wchar_t* argv[] = {L"l", L"", nullptr};
    EXPECT_EQ(RunLauncher(2, argv, L"/env", host, console), 201);
    EXPECT_EQ(before, utf8);
    EXPECT_EQ(host.environment.count(L"LANDMARK_LAUNCHER_OUTPUT"), 0U);
  }
}

}  // namespace
