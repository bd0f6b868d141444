#include "launcher/terminate_handler.h"

#include <string_view>

#include "common/outcome_code.h"
#include "platform/abrupt_end.h"

namespace {

constexpr std::string_view TERMINATED_RUN_LINES = "Unknown error occurred\nErrorCode: 999\n";

}  // namespace

void EndTerminatedRun() noexcept {
  DescribeCurrentException();
  EndProcessAbruptly(TERMINATED_RUN_LINES, OUTCOME_UNEXPECTED);
}
