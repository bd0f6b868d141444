// The standard streams as the launcher uses them: wide text out, wide characters in, and a
// diagnostic channel for what only a person or a log should read.
#pragma once

#include <memory>
#include <string_view>

class Console {
 public:
  virtual ~Console() = default;

  // Text mode on standard output. A failing write only leaves the stream failed; nothing is
  // raised.
  virtual void WriteOutput(std::wstring_view text) = 0;
  virtual void FlushOutput() = 0;
  // One character from standard input, after flushing standard output (the streams are tied).
  // False at the end of input or after a failed read.
  virtual bool ReadInputChar(wchar_t& character) = 0;
  // Standard error, UTF-8 as the interpreter writes it there, flushed at once.
  virtual void WriteDiagnostic(std::wstring_view text) = 0;
};

// The process's own standard streams.
std::unique_ptr<Console> CreateNativeConsole();
