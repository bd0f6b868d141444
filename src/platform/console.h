// The standard streams as the launcher uses them: wide text out, wide characters in, and a
// diagnostic channel for what only a person or a log should read. Each platform implements it in
// one file of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class Console {
 public:
  virtual ~Console() = default;

  // Readies the standard streams for the launcher's text and puts the console the process
  // shares with its starter into UTF-8. Nothing of it is undone: it lasts until the process ends.
  virtual void ConfigureConsole() = 0;

  // Text for standard output, in text mode. A failing write only leaves the stream failed;
  // nothing is raised.
  virtual void WriteOutput(std::wstring_view text) = 0;
  // Sends what was written. Whatever the script left in the C runtime's buffer of standard
  // output goes out first, so that the launcher's line follows it. The launcher's lines reach
  // only the standard output it was started with: when that is no longer to be had, they are
  // dropped rather than written into another file.
  virtual void FlushOutput() = 0;
  // One line from standard input, after flushing standard output (the streams are tied): the
  // characters up to the next line feed, which is taken but not stored, or up to the end of
  // input. Nothing after the line feed is taken from whoever reads standard input next. False
  // when the input ended, or a read failed, before any character.
  virtual bool ReadInputLine(std::wstring& line) = 0;
  // Waits for one key and discards it. A terminal or console hands its input over a line at a
  // time: the wait ends with that line and takes all of it, so that nothing typed at the pause
  // reaches whoever reads the terminal next. Returns at once at the end of input.
  virtual void WaitForKey() = 0;
  // From now on the launcher's own lines reach a pipe or file as UTF-8, the encoding of the
  // script's output, so that a calling program reads one encoding; a console is written as
  // before. Where the lines are UTF-8 already, nothing changes.
  virtual void WriteOutputAsUtf8() {}
  // Readies `lines` for WriteAbruptLines, which allocates nothing to write them.
  virtual void PrepareAbruptLines(std::wstring_view lines) { (void)lines; }
  // Writes the readied lines as the launcher's other lines go, through its own standard output
  // and in the encoding of the run, when the run is ending where nothing else may run: nothing
  // allocated, only calls that a signal handler may make, no C runtime buffer flushed.
  virtual void WriteAbruptLines() noexcept {}
  // Standard error: text on a console, shown in the console's own characters; UTF-8 elsewhere,
  // as the interpreter writes it there. Flushed at once.
  virtual void WriteDiagnostic(std::wstring_view text) = 0;
};

// One of the launcher's lines: it goes to standard output, ends with a line end and is flushed
// at once, so that nothing of it can be lost when the run ends.
inline void WriteLine(Console& console, std::wstring_view text) {
  console.WriteOutput(text);
  console.WriteOutput(L"\n");
  console.FlushOutput();
}

// The process's own standard streams.
std::unique_ptr<Console> CreateNativeConsole();
