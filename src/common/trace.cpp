#include "common/trace.h"

#include <optional>
#include <string>

#include "common/launcher_variable.h"

namespace {

constexpr std::wstring_view TRACE_PREFIX = L"[landmark-launcher trace] ";
// A typed folder may be megabytes long; the trace shows its start and its length.
constexpr std::size_t LONGEST_DETAIL = 1024;

}  // namespace

Trace::Trace(HostSystem& host, Console& console)
    : console_(console), last_(std::chrono::steady_clock::now()) {
  on_ = TakeLauncherVariable(host, TRACE_VARIABLE) == L"1";
}

void Trace::Step(std::wstring_view step, std::wstring_view detail) {
  if (on_) {
    Write(step, detail);
  }
}

void Trace::Write(std::wstring_view step, std::wstring_view detail) {
  const auto now = std::chrono::steady_clock::now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count();
  last_ = now;
  std::wstring line(TRACE_PREFIX);
  line += step;
  line += L": ";
  if (detail.size() > LONGEST_DETAIL) {
    line += detail.substr(0, LONGEST_DETAIL);
    line += L"... (" + std::to_wstring(detail.size()) + L" characters)";
  } else {
    line += detail;
  }
  line += L" (" + std::to_wstring(micros / 1000) + L"." + std::to_wstring(micros / 100 % 10) +
          L" ms)\n";
  console_.WriteDiagnostic(line);
}
