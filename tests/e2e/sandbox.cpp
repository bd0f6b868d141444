#include "sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "environment/library_search.h"

namespace fs = std::filesystem;

namespace {

std::string DecodeHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

Sandbox::Sandbox(const std::string& folderName, const std::string& launcher) {
  std::string pattern = (fs::temp_directory_path() / "launcher-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  root_ = pattern;
  folder_ = root_ / folderName;
  scratch_ = root_ / "scratch";
  fs::create_directories(folder_);
  fs::create_directories(scratch_);
  fs::copy_file(launcher, folder_ / "landmark-launcher");
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Sandbox::InstallScript(const std::string& fixture, bool compiled) const {
  const fs::path source = fs::path(FIXTURE_DIR) / fixture;
  if (!compiled) {
    fs::copy_file(source, folder_ / "Landmark_detect.py", fs::copy_options::overwrite_existing);
    return;
  }
  const std::string command = std::string("'") + PYTHON_EXECUTABLE +
                              "' -c 'import py_compile, sys; py_compile.compile(sys.argv[1], "
                              "cfile=sys.argv[2], doraise=True)' '" +
                              source.string() + "' '" + (folder_ / "Landmark_detect.pyc").string() +
                              "'";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("compiling the fixture failed");
  }
}

ProcessOptions Sandbox::Options(std::vector<std::string> arguments) const {
  ProcessOptions options;
  options.executable = Launcher();
  options.arguments = std::move(arguments);
  options.workingDirectory = Scratch();
  options.environment["FIXTURE_REPORT"] = ReportPath();
  // The script's output keeps the buffering a caller's environment normally gives it, so that
  // the order of its lines and the launcher's is tested as it comes out there.
  options.environment["PYTHONUNBUFFERED"] = std::nullopt;
  return options;
}

ProcessResult Sandbox::Run(const std::string& fixture, const Started& started,
                           const Environment& environment) const {
  if (!fixture.empty()) {
    InstallScript(fixture);
  }
  ProcessOptions options = Options(started.arguments);
  for (const auto& [name, value] : environment) {
    options.environment[name] = value;
  }
  return RunProcess(options, started.input);
}

std::string Sandbox::Expand(std::string text) const {
  const std::string folder = Folder();
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
    text.replace(at, 5, folder);
    at += folder.size();
  }
  return text;
}

Started StartWith(Start start, const std::string& folder) {
  if (start == Start::kPassed) {
    return {{folder}, "", "DICOM 경로: " + folder + "\n"};
  }
  return {{}, folder + "\nk", "DICOM directory: \n"};
}

std::string AfterReport(Start start) {
  return start == Start::kTyped ? "아무 키나 누르세요..." : "";
}

std::string NameOf(Start start) { return start == Start::kPassed ? "passed" : "typed"; }

void PrintTo(Start start, std::ostream* out) { *out << NameOf(start); }

std::map<std::string, std::string> Sandbox::ReadReport() const {
  std::ifstream file(ReportPath());
  std::map<std::string, std::string> report;
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      report[line.substr(0, equals)] = DecodeHex(line.substr(equals + 1));
    }
  }
  return report;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string SearchPrefixOf(const std::string& root) {
  std::string prefix;
  for (const std::wstring_view folder : LIBRARY_FOLDERS) {
    prefix += (prefix.empty() ? "" : ":") + root;
    if (!folder.empty()) {
      prefix += '/';
      for (const wchar_t character : folder) {
        prefix += static_cast<char>(character);  // the folders' names are ASCII
      }
    }
  }
  return prefix;
}

std::string ExpectedSearchPrefix() { return SearchPrefixOf(ENV_ROOT_UTF8); }

void ExpectRunEnd(const ProcessResult& result, const std::string& expectedOut, int outcome,
                  const std::string& stderrHas) {
  EXPECT_EQ(result.out, expectedOut);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitStatus, outcome & 0xFF);
  if (stderrHas.empty()) {
    EXPECT_EQ(result.err, "");
    return;
  }
  EXPECT_NE(result.err.find(stderrHas), std::string::npos) << result.err;
  // A lookup or conversion error left pending would show up at shutdown.
  EXPECT_EQ(result.err.find("AttributeError"), std::string::npos) << result.err;
}
