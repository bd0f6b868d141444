// The launch sequence's own decisions, on a scripted platform: which ends wait, the catch-all of
// the guarded region, and the ends where the interpreter library fails the launcher.
#include "launcher/run_launcher.h"

#include <gtest/gtest.h>

#include <new>

#include "test_doubles.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// A library that exports nothing at all.
class EmptyLibrary final : public LoadedLibrary {
 public:
  void* FindSymbol(const char* /*name*/) const override { return nullptr; }
};

enum class Library { kNeverLoaded, kMissing, kEmpty };

struct SequenceCase {
  std::string name;
  std::vector<const wchar_t*> argv;
  std::wstring input;
  bool scriptPresent;
  bool pathQueryThrows;
  Library library;
  OutcomeCode outcome;
  std::wstring written;
  std::wstring inputLeft;
  std::wstring diagnosticsHave;
};

void PrintTo(const SequenceCase& testCase, std::ostream* out) { *out << testCase.name; }

class Sequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, EndsAsTheRunDemands) {
  const SequenceCase& c = GetParam();
  NiceMock<MockHostSystem> host;
  FakeConsole console;
  console.input = c.input;
  ON_CALL(host, PathListStyleOfPlatform()).WillByDefault(Return(PathListStyle{L':', false}));
  ON_CALL(host, InterpreterHostNeedsOfPlatform())
      .WillByDefault(Return(InterpreterHostNeeds{true, true, L"/lib", L"libpython3.10.so.1.0",
                                                 "PYTHONIOENCODING=utf-8", L""}));
  if (c.pathQueryThrows) {
    ON_CALL(host, OwnExecutablePath()).WillByDefault([]() -> std::wstring {
      throw std::bad_alloc();
    });
  } else {
    ON_CALL(host, OwnExecutablePath()).WillByDefault(Return(L"/opt/d/launcher"));
  }
  ON_CALL(host, PathExists(_)).WillByDefault(Return(c.scriptPresent));
  if (c.library == Library::kNeverLoaded) {
    EXPECT_CALL(host, LoadLibraryFrom(_, _)).Times(0);
  } else {
    EXPECT_CALL(host, LoadLibraryFrom(_, std::wstring(L"libpython3.10.so.1.0")))
        .WillOnce([&c](const std::wstring& folder, const std::wstring& file) {
          LibraryLoad load;
          if (c.library == Library::kEmpty) {
            load.library = std::make_unique<EmptyLibrary>();
          } else {
            load.failure = folder + L"/" + file + L": no such file\n";
          }
          return load;
        });
  }

  std::vector<const wchar_t*> argv = c.argv;
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  EXPECT_EQ(RunLauncher(argc, argv.data(), host, console), c.outcome);
  EXPECT_EQ(console.written, c.written);
  EXPECT_EQ(console.input, c.inputLeft);
  if (c.diagnosticsHave.empty()) {
    EXPECT_EQ(console.diagnostics, L"");
  } else {
    EXPECT_NE(console.diagnostics.find(c.diagnosticsHave), std::wstring::npos)
        << testing::PrintToString(console.diagnostics);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Sequence,
    ::testing::Values(
        // With no argument vector at all the folder is prompted for, but nothing waits.
        SequenceCase{"no_arguments_at_all_empty_line",
                     {},
                     L"\nk",
                     true,
                     false,
                     Library::kNeverLoaded,
                     201,
                     L"DICOM directory: \n|[ERROR 201] DICOM 경로 없음\n|",
                     L"k",
                     L""},
        SequenceCase{
            "no_arguments_at_all_no_script",
            {},
            L"/d\nk",
            false,
            false,
            Library::kNeverLoaded,
            103,
            L"DICOM directory: \n|[ERROR 103] 스크립트 없음: /opt/d/Landmark_detect.pyc\n|",
            L"k",
            L""},
        SequenceCase{"interactive_empty_line_waits_without_prompt",
                     {L"l"},
                     L"\nkz",
                     true,
                     false,
                     Library::kNeverLoaded,
                     201,
                     L"DICOM directory: \n|[ERROR 201] DICOM 경로 없음\n|",
                     L"z",
                     L""},
        SequenceCase{"out_of_memory_in_region",
                     {L"l", L"/d"},
                     L"k",
                     true,
                     true,
                     Library::kNeverLoaded,
                     999,
                     L"DICOM 경로: /d\n|Unknown error occurred\n|ErrorCode: 999\n|",
                     L"k",
                     L""},
        SequenceCase{"out_of_memory_in_region_interactive",
                     {L"l"},
                     L"/d\nkz",
                     true,
                     true,
                     Library::kNeverLoaded,
                     999,
                     L"DICOM directory: \n|Unknown error occurred\n|ErrorCode: 999\n|"
                     L"아무 키나 누르세요...",
                     L"z",
                     L""},
        SequenceCase{"library_missing",
                     {L"l", L"/d"},
                     L"",
                     true,
                     false,
                     Library::kMissing,
                     999,
                     L"DICOM 경로: /d\n|Unknown error occurred\n|ErrorCode: 999\n|",
                     L"",
                     L"libpython3.10.so.1.0:\n/env/lib/libpython3.10.so.1.0: no such file\n"},
        SequenceCase{"library_missing_interactive",
                     {L"l"},
                     L"/d\nkz",
                     true,
                     false,
                     Library::kMissing,
                     999,
                     L"DICOM directory: \n|Unknown error occurred\n|ErrorCode: 999\n|"
                     L"아무 키나 누르세요...",
                     L"z",
                     L"no such file"},
        SequenceCase{"library_lacks_a_function",
                     {L"l", L"/d"},
                     L"",
                     true,
                     false,
                     Library::kEmpty,
                     999,
                     L"DICOM 경로: /d\n|Unknown error occurred\n|ErrorCode: 999\n|",
                     L"",
                     L"has no symbol Py_SetPythonHome"}),
    [](const auto& info) { return info.param.name; });

TEST(Sequence, PreparationPrecedesTheFirstLine) {
  NiceMock<MockHostSystem> host;
  ON_CALL(host, PathListStyleOfPlatform()).WillByDefault(Return(PathListStyle{L':', false}));
  std::wstring events;
  // The console records its first line into the same trail as the preparation steps.
  class TrailConsole final : public Console {
   public:
    explicit TrailConsole(std::wstring& trail) : trail_(trail) {}
    void WriteOutput(std::wstring_view /*text*/) override { trail_ += L"write "; }
    void FlushOutput() override {}
    bool ReadInputChar(wchar_t& /*character*/) override { return false; }
    void WriteDiagnostic(std::wstring_view /*text*/) override {}

   private:
    std::wstring& trail_;
  } console(events);
  ON_CALL(host, RaisePriority()).WillByDefault([&] { events += L"priority "; });
  ON_CALL(host, SetLibraryDirectory(_)).WillByDefault([&](auto&) { events += L"libdir "; });
  ON_CALL(host, WriteEnvironment(_, _)).WillByDefault([&](auto&, auto&) { events += L"path "; });
  ON_CALL(host, PrepareStandardStreams()).WillByDefault([&] { events += L"streams "; });
  ON_CALL(host, SetConsoleCodePagesUtf8()).WillByDefault([&] { events += L"codepages "; });
  const wchar_t* argv[] = {L"l", L"", nullptr};
  EXPECT_EQ(RunLauncher(2, argv, host, console), 201);
  const std::wstring prepared = L"priority libdir path streams codepages write ";
  EXPECT_EQ(events.substr(0, prepared.size()), prepared);
}

}  // namespace
