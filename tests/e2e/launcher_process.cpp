#include "launcher_process.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// One page: the least a pipe holds, so that filling it takes few bytes.
constexpr int NON_BLOCKING_PIPE_SIZE = 4096;
// Written through the parent's own descriptor of a terminal once the child ended: the screen has
// everything the child wrote once this arrives behind it.
constexpr const char* END_OF_SCREEN = "<end of screen>";
// Typed once the child ended: what the terminal hands over before this line is what was left.
constexpr const char* END_OF_TYPING = "<end of typing>\n";

// Writes into a non-blocking descriptor until it takes no more; halving the size fills the last
// room a pipe has, since small writes to it are all or nothing.
std::size_t FillUntilFull(int fd) {
  const std::string chunk(NON_BLOCKING_PIPE_SIZE, LauncherProcess::FILL_BYTE);
  std::size_t total = 0;
  for (std::size_t size = chunk.size(); size > 0; size /= 2) {
    for (;;) {
      const ssize_t written = write(fd, chunk.data(), size);
      if (written <= 0) {
        break;
      }
      total += static_cast<std::size_t>(written);
    }
  }
  return total;
}

// The system call the process's main thread is blocked in, or -1 while it runs or is gone.
long BlockedSystemCall(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(file >> first) || first.empty() ||
      first.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::stol(first);
}

bool IsPollCall(long call) {
#ifdef SYS_poll
  if (call == SYS_poll) {
    return true;
  }
#endif
  return call == SYS_ppoll;
}

// Writes all of `bytes` to a descriptor that may be non-blocking, by the deadline.
void WriteWhole(int fd, const std::string& bytes, std::chrono::steady_clock::time_point deadline) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("writing to the terminal did not finish in time");
    }
    const ssize_t written = write(fd, bytes.data() + offset, bytes.size() - offset);
    if (written > 0) {
      offset += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error(std::string("writing to the terminal failed: ") +
                               std::strerror(errno));
    }
    pollfd writable{fd, POLLOUT, 0};
    (void)poll(&writable, 1, 20);
  }
}

std::vector<std::string> BuildEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    merged[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) {
    result.push_back(name + "=" + value);
  }
  return result;
}

}  // namespace

namespace {

// A seccomp filter that answers one system call with an error and lets every other through.
bool RefuseSystemCall(int call, int error) {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

bool SeccompAvailable() {
  const pid_t child = fork();
  if (child == 0) {
    _exit(RefuseSystemCall(__NR_tee, ENOSYS) ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

LauncherProcess::LauncherProcess(const ProcessOptions& options) {
  int in[2];
  int out[2];
  int err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const bool nonBlockingOutput = options.output == ProcessOptions::Output::kNonBlockingPipe &&
                                 options.stdoutFile.empty() && !options.terminal;
  if (nonBlockingOutput) {
    // The mode belongs to the pipe's open file, which the child's descriptor 1 shares.
    if (fcntl(out[1], F_SETPIPE_SZ, NON_BLOCKING_PIPE_SIZE) < 0 ||
        fcntl(out[1], F_SETFL, O_NONBLOCK) != 0) {
      throw std::runtime_error("setting up the non-blocking pipe failed");
    }
    if (options.outputFullAtStart) {
      prefilledBytes_ = FillUntilFull(out[1]);
      holdOutput_ = true;
    }
  }
  int master = -1;
  std::string terminalName;
  if (options.terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminalName = ptsname(master);
    terminalFd_ = open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminalFd_ < 0) {
      throw std::runtime_error("opening the pseudo-terminal failed");
    }
  }
  const std::vector<std::string> environment = BuildEnvironment(options);
  std::vector<char*> envp;
  for (const std::string& entry : environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.executable.c_str()));
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  // A child that stops reading its input must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    if (options.terminal) {
      // A session leader without a terminal takes the first one it opens as its controlling
      // terminal; TIOCSCTTY says so outright.
      setsid();
      const int terminal = open(terminalName.c_str(), O_RDWR);
      if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) {
        _exit(125);
      }
      dup2(terminal, STDIN_FILENO);
      dup2(terminal, STDOUT_FILENO);
      if (terminal > STDERR_FILENO) {
        close(terminal);
      }
    } else {
      if (options.stdinClosed) {
        close(STDIN_FILENO);
      } else if (!options.stdinFile.empty()) {
        dup2(open(options.stdinFile.c_str(), O_RDONLY), STDIN_FILENO);
      } else {
        dup2(in[0], STDIN_FILENO);
      }
      switch (options.stdoutFile.empty() ? options.output : ProcessOptions::Output::kClosed) {
        case ProcessOptions::Output::kPipe:
        case ProcessOptions::Output::kNonBlockingPipe:
          dup2(out[1], STDOUT_FILENO);
          break;
        case ProcessOptions::Output::kClosed:
          close(STDOUT_FILENO);
          break;
        case ProcessOptions::Output::kFull: {
          const int full = open("/dev/full", O_WRONLY);
          dup2(full, STDOUT_FILENO);
          break;
        }
        case ProcessOptions::Output::kBrokenPipe: {
          int broken[2];
          if (pipe(broken) == 0) {
            close(broken[0]);
            dup2(broken[1], STDOUT_FILENO);
          }
          break;
        }
      }
      if (!options.stdoutFile.empty()) {
        dup2(open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
      }
    }
    dup2(options.errorIntoOutput && !options.terminal ? out[1] : err[1], STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
    if (options.addressSpaceLimit != 0) {
      const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.stdinNonBlocking) {
      fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    }
    if (options.refusedCall >= 0 &&
        !RefuseSystemCall(options.refusedCall, options.refusedCallErrno)) {
      _exit(124);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(126);
    }
    execve(options.executable.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(err[1]);
  inFd_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
  if (nonBlockingOutput) {
    outWriteFd_ = out[1];
  } else {
    close(out[1]);
  }
  fcntl(inFd_, F_SETFL, O_NONBLOCK);
  if (options.terminal) {
    // Typing and reading the screen go through two descriptors of the master, so that the pump
    // tells them apart.
    CloseFd(inFd_);
    CloseFd(outFd_);
    outFd_ = master;
    inFd_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
    fcntl(inFd_, F_SETFL, O_NONBLOCK);
  } else if ((options.output != ProcessOptions::Output::kPipe && !nonBlockingOutput) ||
             !options.stdoutFile.empty()) {
    CloseFd(outFd_);
  }
}

LauncherProcess::~LauncherProcess() {
  CloseFd(inFd_);
  CloseFd(outFd_);
  CloseFd(errFd_);
  CloseFd(outWriteFd_);
  CloseFd(terminalFd_);
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void LauncherProcess::Write(const std::string& bytes) {
  pendingInput_ += bytes;
  Pump(0);
}

void LauncherProcess::CloseInput() {
  closeInputWhenWritten_ = true;
  Pump(0);
}

void LauncherProcess::Pump(int timeoutMs) {
  if (closeInputWhenWritten_ && inputOffset_ == pendingInput_.size()) {
    CloseFd(inFd_);
  }
  std::vector<pollfd> fds;
  if (inFd_ >= 0 && inputOffset_ < pendingInput_.size()) {
    fds.push_back({inFd_, POLLOUT, 0});
  }
  if (outFd_ >= 0 && !holdOutput_) {
    fds.push_back({outFd_, POLLIN, 0});
  }
  if (errFd_ >= 0) {
    fds.push_back({errFd_, POLLIN, 0});
  }
  if (fds.empty()) {
    if (timeoutMs > 0) {
      usleep(static_cast<useconds_t>(std::min(timeoutMs, 10)) * 1000);
    }
    return;
  }
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0) {
    return;
  }
  for (const pollfd& entry : fds) {
    if (entry.revents == 0) {
      continue;
    }
    if (entry.fd == inFd_) {
      const ssize_t written =
          write(inFd_, pendingInput_.data() + inputOffset_, pendingInput_.size() - inputOffset_);
      if (written > 0) {
        inputOffset_ += static_cast<std::size_t>(written);
      } else if (written < 0 && errno != EAGAIN) {
        // The child stopped reading; what it did not take is dropped.
        CloseFd(inFd_);
      }
      continue;
    }
    char buffer[65536];
    const ssize_t got = read(entry.fd, buffer, sizeof buffer);
    std::string& sink = (entry.fd == outFd_) ? result_.out : result_.err;
    if (got > 0) {
      sink.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      CloseFd(entry.fd == outFd_ ? outFd_ : errFd_);
    }
  }
  if (closeInputWhenWritten_ && inputOffset_ == pendingInput_.size()) {
    CloseFd(inFd_);
  }
}

bool LauncherProcess::WaitForOutput(const std::function<bool(const std::string&)>& done,
                                    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done(result_.out)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Pump(20);
  }
  return true;
}

bool LauncherProcess::HasExited() {
  if (reaped_) {
    return true;
  }
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) {
    return false;
  }
  reaped_ = true;
  result_.exited = WIFEXITED(status);
  result_.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

bool LauncherProcess::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!HasExited()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Pump(20);
  }
  return true;
}

std::size_t LauncherProcess::FillOutputPipe() {
  if (outWriteFd_ < 0) {
    throw std::logic_error("FillOutputPipe needs a non-blocking output pipe");
  }
  holdOutput_ = true;
  return FillUntilFull(outWriteFd_);
}

bool LauncherProcess::WaitUntilBlockedInPoll(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (HasExited()) {
      return false;
    }
    if (IsPollCall(BlockedSystemCall(pid_))) {
      holdOutput_ = false;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Pump(10);
  }
}

void LauncherProcess::CollectTerminalRest(std::chrono::steady_clock::time_point deadline) {
  // What the child wrote went into the terminal before this: once it is on the screen, so is
  // everything before it.
  WriteWhole(terminalFd_, END_OF_SCREEN, deadline);
  std::size_t marker = std::string::npos;
  while ((marker = result_.out.find(END_OF_SCREEN)) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("the end of the screen did not arrive in time");
    }
    Pump(20);
  }
  result_.out.erase(marker, std::strlen(END_OF_SCREEN));
  // Typed behind whatever is left: the terminal hands over the rest before it, a line at a time.
  WriteWhole(outFd_, END_OF_TYPING, deadline);
  std::string typed;
  while ((marker = typed.find(END_OF_TYPING)) == std::string::npos) {
    char buffer[4096];
    const ssize_t got = read(terminalFd_, buffer, sizeof buffer);
    if (got > 0) {
      typed.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error(std::string("reading the terminal failed: ") + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("the end of the typing did not arrive in time");
    }
    pollfd readable{terminalFd_, POLLIN, 0};
    (void)poll(&readable, 1, 20);
  }
  result_.terminalInputLeft = typed.substr(0, marker);
}

ProcessResult LauncherProcess::Finish(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  holdOutput_ = false;
  // The reading end sees the end of the pipe only once no writer is left.
  CloseFd(outWriteFd_);
  if (terminalFd_ < 0) {
    CloseInput();
  }
  while ((terminalFd_ < 0 && (outFd_ >= 0 || errFd_ >= 0)) || !HasExited()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      throw std::runtime_error("the launcher did not end in time");
    }
    Pump(20);
  }
  if (terminalFd_ >= 0) {
    CollectTerminalRest(deadline);
    while (errFd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
      Pump(20);
    }
  }
  return result_;
}

ProcessResult RunProcess(const ProcessOptions& options, const std::string& input) {
  LauncherProcess process(options);
  process.Write(input);
  return process.Finish();
}
