// The launch sequence's own decisions, on a scripted platform: which ends wait, and the
// catch-all of the guarded region.
#include "launcher/run_launcher.h"

#include <gtest/gtest.h>

#include <new>

#include "mock_platform_ops.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

struct SequenceCase {
  std::string name;
  std::vector<const wchar_t*> argv;
  std::wstring input;
  bool scriptPresent;
  bool pathQueryThrows;
  OutcomeCode outcome;
  std::wstring written;
  std::size_t reads;
};

void PrintTo(const SequenceCase& testCase, std::ostream* out) { *out << testCase.name; }

class Sequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, EndsAsTheRunDemands) {
  const SequenceCase& c = GetParam();
  NiceMock<MockPlatformOps> ops;
  FakeConsole console;
  console.input = c.input;
  console.AttachTo(ops);
  ON_CALL(ops, PathListStyleOfPlatform()).WillByDefault(Return(PathListStyle{L':', false}));
  if (c.pathQueryThrows) {
    ON_CALL(ops, GetModuleFileNameW()).WillByDefault([]() -> std::wstring {
      throw std::bad_alloc();
    });
  } else {
    ON_CALL(ops, GetModuleFileNameW()).WillByDefault(Return(L"/opt/d/launcher"));
  }
  ON_CALL(ops, FileNameExists(_)).WillByDefault(Return(c.scriptPresent));
  EXPECT_CALL(ops, PutEnvironmentAssignment(_)).Times(0);  // the interpreter is never started

  std::vector<const wchar_t*> argv = c.argv;
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  EXPECT_EQ(RunLauncher(argc, argv.data(), ops), c.outcome);
  EXPECT_EQ(console.written, c.written);
  EXPECT_EQ(console.reads, c.reads);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Sequence,
    ::testing::Values(
        // With no argument vector at all the folder is prompted for, but nothing waits.
        SequenceCase{"no_arguments_at_all_empty_line",
                     {},
                     L"\n",
                     true,
                     false,
                     201,
                     L"DICOM directory: \n|[ERROR 201] DICOM 경로 없음\n|",
                     1},
        SequenceCase{
            "no_arguments_at_all_no_script",
            {},
            L"/d\n",
            false,
            false,
            103,
            L"DICOM directory: \n|[ERROR 103] 스크립트 없음: /opt/d/Landmark_detect.pyc\n|",
            3},
        SequenceCase{"interactive_empty_line_waits_without_prompt",
                     {L"l"},
                     L"\nk",
                     true,
                     false,
                     201,
                     L"DICOM directory: \n|[ERROR 201] DICOM 경로 없음\n|",
                     2},
        SequenceCase{"out_of_memory_in_region",
                     {L"l", L"/d"},
                     L"",
                     true,
                     true,
                     999,
                     L"DICOM 경로: /d\n|Unknown error occurred\n|ErrorCode: 999\n|",
                     0},
        SequenceCase{"out_of_memory_in_region_interactive",
                     {L"l"},
                     L"/d\nk",
                     true,
                     true,
                     999,
                     L"DICOM directory: \n|Unknown error occurred\n|ErrorCode: 999\n|"
                     L"아무 키나 누르세요...",
                     4}),
    [](const auto& info) { return info.param.name; });

TEST(Sequence, PreparationPrecedesTheFirstLine) {
  NiceMock<MockPlatformOps> ops;
  FakeConsole console;
  console.AttachTo(ops);
  ON_CALL(ops, PathListStyleOfPlatform()).WillByDefault(Return(PathListStyle{L':', false}));
  {
    ::testing::InSequence order;
    EXPECT_CALL(ops, SetPriorityClassHigh());
    EXPECT_CALL(ops, SetDllDirectoryW(_));
    EXPECT_CALL(ops, SetEnvironmentVariableW(_, _));
    EXPECT_CALL(ops, SetStreamsU16Text());
    EXPECT_CALL(ops, SetConsoleCodePagesUtf8());
    EXPECT_CALL(ops, WriteOutput(_)).Times(::testing::AtLeast(1));
  }
  const wchar_t* argv[] = {L"l", L"", nullptr};
  EXPECT_EQ(RunLauncher(2, argv, ops), 201);
}

}  // namespace
