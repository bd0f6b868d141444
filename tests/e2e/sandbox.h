// A throw-away folder holding a copy of the built launcher and, beside it, a fixture script
// installed as the detection module.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher_process.h"

// Variables applied over the test's own environment; nullopt removes one.
using Environment = std::map<std::string, std::optional<std::string>>;

// How a run is started: by a program, with the folder as the argument, or bare, by a person who
// types the folder at the prompt and later a key.
enum class Start { kPassed, kTyped };

// A run's arguments and standard input, and the lines the launcher writes for the folder.
struct Started {
  std::vector<std::string> arguments;
  std::string input;
  std::string folderLines;
};

Started StartWith(Start start, const std::string& folder);
// What follows the "ErrorCode: " line: the pause prompt, when a person started the run.
std::string AfterReport(Start start);
std::string NameOf(Start start);
// Test names and failures show the start by its name.
void PrintTo(Start start, std::ostream* out);

class Sandbox {
 public:
  // `folderName` is the last component of the launcher's folder, which may hold any bytes;
  // `launcher` is the built launcher to copy there.
  explicit Sandbox(const std::string& folderName = "launcher",
                   const std::string& launcher = LAUNCHER_EXECUTABLE);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Copies tests/fixtures/<fixture> beside the launcher as Landmark_detect.py, or compiled by
  // CPython 3.10 as Landmark_detect.pyc.
  void InstallScript(const std::string& fixture, bool compiled = false) const;

  // The launcher's folder and its executable.
  std::string Folder() const { return folder_.string(); }
  std::string Launcher() const { return (folder_ / "landmark-launcher").string(); }
  // A scratch folder beside the launcher's, for working directories and DICOM folders.
  std::string Scratch() const { return scratch_.string(); }

  ProcessOptions Options(std::vector<std::string> arguments) const;
  // Installs `fixture` (nothing when empty) and runs the launcher as `started` says, with
  // `environment` applied.
  ProcessResult Run(const std::string& fixture, const Started& started,
                    const Environment& environment = {}) const;
  // `text` with each "{dir}" replaced by the launcher's folder.
  std::string Expand(std::string text) const;
  // key -> value bytes, from the report fixture's file.
  std::map<std::string, std::string> ReadReport() const;
  std::string ReportPath() const { return (scratch_ / "report.txt").string(); }

 private:
  std::filesystem::path root_;
  std::filesystem::path folder_;
  std::filesystem::path scratch_;
};

// Checks one end of a run: standard output byte for byte, the exit status as the parent sees
// it, and standard error empty or holding `stderrHas`.
void ExpectRunEnd(const ProcessResult& result, const std::string& expectedOut, int outcome,
                  const std::string& stderrHas);

// A file's bytes; "" when it cannot be read.
std::string ReadFile(const std::string& path);

// The environment's library folders under `root` as the launcher puts them in front of PATH on
// POSIX.
std::string SearchPrefixOf(const std::string& root);
// The same under the root the launcher was built with.
std::string ExpectedSearchPrefix();
