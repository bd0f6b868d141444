// A script that raises SystemExit ends the process itself with the status it carries, at import
// or in main, whoever started the launcher and whatever the caller's environment asks of the
// interpreter (PYTHONINSPECT would keep a plain interpreter alive): the launcher writes nothing
// more and does not wait. When the interpreter's shutdown then fails, as when output it held
// cannot be written, the status is 120, as CPython's own.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "sandbox.h"

namespace {

struct ExitCode {
  std::string name;
  std::string expression;  // what SystemExit carries
  int status;
  std::string stderrHas;  // empty: standard error stays empty
  bool heldOutputFails = false;
};

void PrintTo(const ExitCode& code, std::ostream* out) { *out << code.name; }

enum class Where { kImport, kMain };

std::string NameOf(Where where) { return where == Where::kImport ? "at_import" : "in_main"; }

void PrintTo(Where where, std::ostream* out) { *out << NameOf(where); }

using ExitParam = std::tuple<Where, ExitCode, bool, Start>;

class SystemExit : public ::testing::TestWithParam<ExitParam> {};

TEST_P(SystemExit, EndsTheProcessWithItsStatus) {
  const auto& [where, code, inspect, start] = GetParam();
  Environment environment{{"FIXTURE_EXIT", code.expression}};
  if (where == Where::kMain) {
    environment["FIXTURE_EXIT_IN_MAIN"] = "1";
  }
  if (code.heldOutputFails) {
    environment["FIXTURE_HELD_OUTPUT_FAILS"] = "1";
  }
  environment["PYTHONINSPECT"] = inspect ? std::optional<std::string>("1") : std::nullopt;
  const Sandbox sandbox;
  const Started started = StartWith(start, "/data/dicom/case01");
  const ProcessResult result = sandbox.Run("exits.py", started, environment);
  ExpectRunEnd(result, started.folderLines + "script output before exit\n", code.status,
               code.stderrHas);
}

std::string ExitName(const ExitParam& param) {
  return NameOf(std::get<0>(param)) + "_" + std::get<1>(param).name +
         (std::get<2>(param) ? "_inspect" : "") + "_" + NameOf(std::get<3>(param));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemExit,
    ::testing::Combine(::testing::Values(Where::kImport, Where::kMain),
                       ::testing::Values(ExitCode{"three", "3", 3, ""},
                                         ExitCode{"zero", "0", 0, ""},
                                         ExitCode{"none", "None", 0, ""},
                                         ExitCode{"text", "'bye'", 1, "bye\n"},
                                         ExitCode{"three_shutdown_fails", "3", 120,
                                                  "No space left on device", true}),
                       ::testing::Bool(), ::testing::Values(Start::kPassed, Start::kTyped)),
    [](const auto& info) { return ExitName(info.param); });

}  // namespace
