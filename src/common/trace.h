// A run that explains itself on request, for whoever supports a site: with
// LANDMARK_LAUNCHER_TRACE=1 in its environment the launcher writes each step to standard error,
// one line each, prefixed so that it cannot be taken for the script's output. Standard output
// stays the same bytes either way.
#pragma once

#include <chrono>
#include <concepts>
#include <string_view>

#include "platform/console.h"
#include "platform/host_system.h"

inline constexpr const wchar_t* TRACE_VARIABLE = L"LANDMARK_LAUNCHER_TRACE";

class Trace {
 public:
  // Reads the variable and removes it, so that the processes the script starts do not trace.
  Trace(HostSystem& host, Console& console);

  // One step and what it found, with the time since the previous line. Nothing when off.
  void Step(std::wstring_view step, std::wstring_view detail);
  // The same for a detail that costs something to find: `detail` is called only when on.
  template <std::invocable Detail>
  void Step(std::wstring_view step, Detail&& detail) {
    if (on_) {
      Write(step, detail());
    }
  }

 private:
  void Write(std::wstring_view step, std::wstring_view detail);

  Console& console_;
  bool on_ = false;
  std::chrono::steady_clock::time_point last_;
};
