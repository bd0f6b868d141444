// A script that calls a C++ library with a C interface through ctypes, as a vendor's SDK is
// called: its C-level output comes out where unbuffered output is asked for, and an exception it
// lets escape, or its own end through its C++ run time, ends the run with what the library's run
// time says on standard error and the launcher's failure lines, never with a bare abort. The
// library is built with the shared C++ run time and with a copy of its own, and loaded while the
// module is imported or inside main.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <tuple>

#include "sandbox.h"

namespace {

const std::string ECHO = "DICOM 경로: /data\n";
const std::string TERMINATED = "Unknown error occurred\nErrorCode: 999\n";

struct LibraryCase {
  std::string name;
  std::string action;
  std::optional<std::string> unbuffered;  // PYTHONUNBUFFERED
  std::string out;
  int outcome;
  std::string stderrHas;
};

void PrintTo(const LibraryCase& testCase, std::ostream* out) { *out << testCase.name; }

class CxxLibrary : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(CxxLibrary, EndsAsAPlainInterpreterWouldShowIt) {
  const LibraryCase& c = GetParam();
  const Sandbox sandbox;
  const ProcessResult result = sandbox.Run("cxx_library.py", StartWith(Start::kPassed, "/data"),
                                           {{"FIXTURE_LIBRARY", CXX_LIBRARY},
                                            {"FIXTURE_ACTION", c.action},
                                            {"PYTHONUNBUFFERED", c.unbuffered}});
  ExpectRunEnd(result, c.out, c.outcome, c.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CxxLibrary,
    ::testing::Values(
        // The C streams are block-buffered on a pipe, as under python3.10, and the launcher sends
        // them after the script's own.
        LibraryCase{"buffered_c_output_follows", "write", std::nullopt,
                    ECHO + "py1\npy2\nc1 printf\nc1 cout\nErrorCode: 0\n", 0, ""},
        LibraryCase{"unbuffered_c_output_in_order", "write", "1",
                    ECHO + "py1\nc1 printf\nc1 cout\npy2\nErrorCode: 0\n", 0, ""},
        // What the script printed before is lost with the interpreter, as under python3.10.
        LibraryCase{"exception_escapes_into_the_interpreter", "throw", std::nullopt,
                    ECHO + TERMINATED, 999, "  what():  the SDK failed\n"},
        // Only the process that was started reports: a forked child or a pool's worker ends as
        // that run time ends it, and the script's own outcome follows.
        LibraryCase{"forked_child_ends_without_the_launchers_lines", "forked_child", "1",
                    ECHO + "py1\nchild aborted: True\nErrorCode: 7\n", 7,
                    "  what():  the SDK failed\n"},
        LibraryCase{"pool_worker_ends_without_the_launchers_lines", "pool_worker", "1",
                    ECHO + "py1\npool broken\nErrorCode: 7\n", 7, "  what():  the SDK failed\n"}),
    [](const auto& info) { return info.param.name; });

// Each way a library's C++ run time can end the process, for a library with the shared run time
// and one with its own copy, loaded at import or inside main. The script's own os.abort() is no
// C++ run time's end: it stays an abort.
struct Behaviour {
  std::string action;
  std::string out;  // after the echo and the script's first line
  int outcome;      // -1: killed by SIGABRT
  std::string stderrHas;
};

const Behaviour BEHAVIOURS[] = {
    {"throw", TERMINATED, 999,
     "terminate called after throwing an instance of 'std::runtime_error'\n"
     "  what():  the SDK failed\n"},
    {"thread", TERMINATED, 999, "  what():  the SDK's thread failed\n"},
    {"noexcept", TERMINATED, 999, "  what():  the SDK broke its promise\n"},
    {"terminate", TERMINATED, 999, "terminate called without an active exception\n"},
    {"catch", "caught 1\npy2\nErrorCode: 0\n", 0, ""},
    {"abort", "", -1, ""},
};

void PrintTo(const Behaviour& behaviour, std::ostream* out) { *out << behaviour.action; }

struct Library {
  std::string name;
  std::string path;
};

void PrintTo(const Library& library, std::ostream* out) { *out << library.name; }

const Library LIBRARIES[] = {{"shared_run_time", CXX_LIBRARY},
                             {"own_run_time", CXX_LIBRARY_STATIC}};

using EndCase = std::tuple<Behaviour, Library, std::string>;

class CxxLibraryEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(CxxLibraryEnd, EndsAsItsRunTimeEndsItWithTheLaunchersLines) {
  const auto& [behaviour, library, load] = GetParam();
  const Sandbox sandbox;
  const ProcessResult result = sandbox.Run("cxx_library.py", StartWith(Start::kPassed, "/data"),
                                           {{"FIXTURE_LIBRARY", library.path},
                                            {"FIXTURE_LOAD", load},
                                            {"FIXTURE_ACTION", behaviour.action},
                                            {"PYTHONUNBUFFERED", "1"}});
  const std::string out = ECHO + "py1\n" + behaviour.out;
  if (behaviour.outcome < 0) {
    EXPECT_EQ(result.out, out);
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(result.err, "");
    return;
  }
  ExpectRunEnd(result, out, behaviour.outcome, behaviour.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(Table, CxxLibraryEnd,
                         ::testing::Combine(::testing::ValuesIn(BEHAVIOURS),
                                            ::testing::ValuesIn(LIBRARIES),
                                            ::testing::Values("import", "main")),
                         [](const auto& info) {
                           return std::get<0>(info.param).action + "_" +
                                  std::get<1>(info.param).name + "_at_" + std::get<2>(info.param);
                         });

// The launcher's lines reach the standard output it was started with, however the script moved
// descriptor 1; the script's file gets none of them.
TEST(CxxLibraryEnd, LinesReachTheCallerAfterTheScriptMovedItsOutput) {
  const Sandbox sandbox;
  const ProcessResult result = sandbox.Run("cxx_library.py", StartWith(Start::kPassed, "/data"),
                                           {{"FIXTURE_LIBRARY", CXX_LIBRARY},
                                            {"FIXTURE_ACTION", "moved_output"},
                                            {"FIXTURE_REPORT", sandbox.ReportPath()},
                                            {"PYTHONUNBUFFERED", "1"}});
  ExpectRunEnd(result, ECHO + "py1\n" + TERMINATED, 999, "  what():  the SDK failed\n");
  EXPECT_EQ(ReadFile(sandbox.ReportPath()), "");
}

}  // namespace
