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
  // The child's standard output: a pipe, closed, /dev/full, or a pipe that is closed at once.
  enum class Output { kPipe, kClosed, kFull, kBrokenPipe } output = Output::kPipe;
  bool stdinClosed = false;
  // A file to read standard input from instead of the pipe; empty for the pipe.
  std::string stdinFile;
  // A file standard output is written to instead of `output`; empty for `output`.
  std::string stdoutFile;
  // Standard error goes into the standard output pipe, to see the order of the two.
  bool errorIntoOutput = false;
  // Address-space limit of the child in bytes, 0 for none.
  std::size_t addressSpaceLimit = 0;
};

struct ProcessResult {
  std::string out;
  std::string err;
  bool exited = false;
  int exitStatus = -1;
  int signal = 0;
};

class LauncherProcess {
 public:
  explicit LauncherProcess(const ProcessOptions& options);
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  void Write(const std::string& bytes);
  void CloseInput();
  // Pumps the pipes until the output satisfies `done` or the time runs out; false on time-out.
  bool WaitForOutput(const std::function<bool(const std::string&)>& done,
                     std::chrono::milliseconds limit);
  bool HasExited();
  // Closes standard input, pumps until the child ends and reaps it.
  ProcessResult Finish(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  void Pump(int timeoutMs);

  pid_t pid_ = -1;
  int inFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string pendingInput_;
  std::size_t inputOffset_ = 0;
  bool closeInputWhenWritten_ = false;
  ProcessResult result_;
  bool reaped_ = false;
};

// Writes the whole input and closes it, then waits for the end.
ProcessResult RunProcess(const ProcessOptions& options, const std::string& input = std::string());
