// A throw-away folder holding a copy of the built launcher and, beside it, a fixture script
// installed as the detection module.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher_process.h"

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

// The four environment folders as the launcher puts them in front of PATH on POSIX.
std::string ExpectedSearchPrefix();
