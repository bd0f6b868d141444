#include "launcher_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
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

LauncherProcess::LauncherProcess(const ProcessOptions& options) {
  int in[2];
  int out[2];
  int err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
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
    if (options.stdinClosed) {
      close(STDIN_FILENO);
    } else if (!options.stdinFile.empty()) {
      dup2(open(options.stdinFile.c_str(), O_RDONLY), STDIN_FILENO);
    } else {
      dup2(in[0], STDIN_FILENO);
    }
    switch (options.stdoutFile.empty() ? options.output : ProcessOptions::Output::kClosed) {
      case ProcessOptions::Output::kPipe:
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
    dup2(options.errorIntoOutput ? out[1] : err[1], STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
    if (options.addressSpaceLimit != 0) {
      const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(126);
    }
    execve(options.executable.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  inFd_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
  fcntl(inFd_, F_SETFL, O_NONBLOCK);
  if (options.output != ProcessOptions::Output::kPipe || !options.stdoutFile.empty()) {
    CloseFd(outFd_);
  }
}

LauncherProcess::~LauncherProcess() {
  CloseFd(inFd_);
  CloseFd(outFd_);
  CloseFd(errFd_);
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
  if (outFd_ >= 0) {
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

ProcessResult LauncherProcess::Finish(std::chrono::milliseconds limit) {
  CloseInput();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (outFd_ >= 0 || errFd_ >= 0 || !HasExited()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      throw std::runtime_error("the launcher did not end in time");
    }
    Pump(20);
  }
  return result_;
}

ProcessResult RunProcess(const ProcessOptions& options, const std::string& input) {
  LauncherProcess process(options);
  process.Write(input);
  return process.Finish();
}
