// Runs the built launcher as a child process with chosen arguments, environment and standard
// input, and collects its standard output, standard error and exit status.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProcessOptions {
  std::string executable;
  // Everything after argv[0]; argv[0] is the executable itself.
  std::vector<std::string> arguments;
  std::string workingDirectory;
  // Applied over the test's own environment; nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> environment;
  // The child's standard output: a pipe, closed, /dev/full, a pipe that is closed at once, or a
  // pipe in non-blocking mode (as an event loop or a shared pipe hands it over) that holds one
  // page and is read only when the test says so (see FillOutputPipe).
  enum class Output { kPipe, kClosed, kFull, kBrokenPipe, kNonBlockingPipe } output = Output::kPipe;
  // With kNonBlockingPipe: the pipe is full before the child starts, so that its first write
  // would block.
  bool outputFullAtStart = false;
  bool stdinClosed = false;
  // A file to read standard input from instead of the pipe; empty for the pipe.
  std::string stdinFile;
  // A file standard output is written to instead of `output`; empty for `output`.
  std::string stdoutFile;
  // Standard error goes into the standard output pipe, to see the order of the two.
  bool errorIntoOutput = false;
  // Standard input and output are a pseudo-terminal, the child's controlling terminal in a
  // session of its own, in the kernel's default mode (canonical, echoing, LF shown as CR LF).
  // Standard error stays a pipe; the other input and output options do not apply. The test types
  // with Write and reads the screen as output.
  bool terminal = false;
  // Address-space limit of the child in bytes, 0 for none.
  std::size_t addressSpaceLimit = 0;
  // File-size limit of the child in bytes (ulimit -f), 0 for none.
  std::size_t fileSizeLimit = 0;
  // Standard input's pipe in non-blocking mode, as an event loop or a shared pipe hands it over.
  bool stdinNonBlocking = false;
  // A system call the child's seccomp filter answers with `refusedCallErrno` instead of running
  // it, as a sandbox does; -1 for none. The child ends with status 124 when the filter cannot be
  // installed (see SeccompAvailable).
  int refusedCall = -1;
  int refusedCallErrno = 0;
};

// Whether this kernel lets an unprivileged process install a seccomp filter.
bool SeccompAvailable();

struct ProcessResult {
  std::string out;
  std::string err;
  bool exited = false;
  int exitStatus = -1;
  int signal = 0;
  // On a terminal: what was typed and never read, left in the terminal for its next reader.
  std::string terminalInputLeft;
};

class LauncherProcess {
 public:
  // The byte FillOutputPipe fills the output pipe with; it comes out first when read.
  static constexpr char FILL_BYTE = '#';

  explicit LauncherProcess(const ProcessOptions& options);
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  // On a terminal, the bytes are typed.
  void Write(const std::string& bytes);
  void CloseInput();
  // Pumps the pipes until the output satisfies `done` or the time runs out; false on time-out.
  bool WaitForOutput(const std::function<bool(const std::string&)>& done,
                     std::chrono::milliseconds limit);
  // What standard output delivered so far.
  const std::string& OutputSoFar() const { return result_.out; }
  bool HasExited();
  // Pumps the pipes until the child ends; false when the time runs out first.
  bool WaitForExit(std::chrono::milliseconds limit);

  // With kNonBlockingPipe: stops reading standard output and fills its pipe until a write would
  // block; returns how many FILL_BYTEs went in.
  std::size_t FillOutputPipe();
  // How many FILL_BYTEs outputFullAtStart put into the pipe before the child started.
  std::size_t PrefilledBytes() const { return prefilledBytes_; }
  // Waits until the child is blocked in poll(), as a writer waiting for a full stream to take
  // more is, then reads standard output again. False when the child ended first or the time ran
  // out.
  bool WaitUntilBlockedInPoll(std::chrono::milliseconds limit);

  // Closes standard input, pumps until the child ends and reaps it. On a terminal, input stays
  // open, the screen is read to its last byte and what was left unread in the terminal's input is
  // collected. The limit only catches a hang: a loaded 2-core machine under the sanitizers takes
  // many times what a quiet one does.
  ProcessResult Finish(std::chrono::milliseconds limit = std::chrono::seconds(600));

 private:
  void Pump(int timeoutMs);
  void CollectTerminalRest(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int inFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  // The parent's end of a non-blocking output pipe's writing side, to fill it.
  int outWriteFd_ = -1;
  // The parent's own descriptor of the terminal the child runs on: it keeps the terminal's input
  // queue alive after the child ended, and the last of the screen is marked through it.
  int terminalFd_ = -1;
  bool holdOutput_ = false;
  std::size_t prefilledBytes_ = 0;
  std::string pendingInput_;
  std::size_t inputOffset_ = 0;
  bool closeInputWhenWritten_ = false;
  ProcessResult result_;
  bool reaped_ = false;
};

// Writes the whole input and closes it, then waits for the end.
ProcessResult RunProcess(const ProcessOptions& options, const std::string& input = std::string());
