// A script that calls a C++ library with a C interface through ctypes, as a vendor's SDK is
// called: its C-level output comes out where unbuffered output is asked for, and an exception it
// lets escape ends the run with what it was and the launcher's failure lines, never with a bare
// abort.
#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"

namespace {

const std::string ECHO = "DICOM 경로: /data\n";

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
        LibraryCase{"exception_caught_inside_the_library", "catch", std::nullopt,
                    ECHO + "py1\ncaught 1\npy2\nErrorCode: 0\n", 0, ""},
        // What the script printed before is lost with the interpreter, as under python3.10.
        LibraryCase{"exception_escapes_into_the_interpreter", "throw", std::nullopt,
                    ECHO + "Unknown error occurred\nErrorCode: 999\n", 999 % 256,
                    "terminate called after throwing an instance of 'std::runtime_error'\n"
                    "  what():  the SDK failed\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
