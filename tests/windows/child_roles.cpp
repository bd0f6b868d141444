// What a child copy of the test executable does: one piece of the launcher on the real
// console calls, its results written as wide lines on standard output.
#include <memory>
#include <string>

#include "child_process.h"
#include "environment/process_setup.h"
#include "launcher/console_report.h"
#include "launcher/dicom_directory.h"
#include "launcher/script_location.h"

namespace {

// The native operations, counting the file-existence queries.
class CountingOps final : public PlatformOps {
 public:
  explicit CountingOps(PlatformOps& native) : native_(native) {}
  int queries = 0;

  void SetPriorityClassHigh() override { native_.SetPriorityClassHigh(); }
  void SetDllDirectoryW(const std::wstring& f) override { native_.SetDllDirectoryW(f); }
  void AddDllDirectory(const std::wstring& f) override { native_.AddDllDirectory(f); }
  std::wstring GetEnvironmentVariableW(const std::wstring& n) override {
    return native_.GetEnvironmentVariableW(n);
  }
  void SetEnvironmentVariableW(const std::wstring& n, const std::wstring& v) override {
    native_.SetEnvironmentVariableW(n, v);
  }
  PathListStyle PathListStyleOfPlatform() const override {
    return native_.PathListStyleOfPlatform();
  }
  void SetStreamsU16Text() override { native_.SetStreamsU16Text(); }
  void SetConsoleCodePagesUtf8() override { native_.SetConsoleCodePagesUtf8(); }
  std::wstring GetModuleFileNameW() override { return native_.GetModuleFileNameW(); }
  bool FileNameExists(const std::wstring& name) override {
    ++queries;
    return native_.FileNameExists(name);
  }
  void PutEnvironmentAssignment(const char* a) override { native_.PutEnvironmentAssignment(a); }
  InterpreterHostNeeds InterpreterHostNeedsOfPlatform() const override {
    return native_.InterpreterHostNeedsOfPlatform();
  }
  void WriteOutput(std::wstring_view text) override { native_.WriteOutput(text); }
  void FlushOutput() override { native_.FlushOutput(); }
  bool ReadInputChar(wchar_t& character) override { return native_.ReadInputChar(character); }

 private:
  PlatformOps& native_;
};

int ConsoleLines(PlatformOps& ops) {
  ConfigureConsole(ops);
  WriteErrorLine(ops, 201, L"] DICOM 경로 없음");
  ReportOutcome(ops, -7, true);
  return 0;
}

int Prompt(PlatformOps& ops) {
  ConfigureConsole(ops);
  const wchar_t* argv[] = {L"launcher", nullptr};
  const std::wstring value = AcquireDicomDirectory(1, argv, ops);
  WriteLine(ops, L"[" + value + L"]");
  return 0;
}

int Locate(PlatformOps& native) {
  CountingOps ops(native);
  ConfigureConsole(ops);
  const ScriptLocation location = LocateScript(ops);
  WriteLine(ops, L"exe=" + location.exeDirectory);
  WriteLine(ops, L"compiled=" + location.compiledPath);
  WriteLine(ops, L"source=" + location.sourcePath);
  WriteLine(ops, L"found=" + std::to_wstring(location.found));
  WriteLine(ops, L"queries=" + std::to_wstring(ops.queries));
  return 0;
}

}  // namespace

int RunChildRole(const std::wstring& role, int /*argc*/, wchar_t** /*argv*/) {
  const std::unique_ptr<PlatformOps> ops = CreateNativePlatformOps();
  if (role == L"--child-console-lines") {
    return ConsoleLines(*ops);
  }
  if (role == L"--child-prompt") {
    return Prompt(*ops);
  }
  if (role == L"--child-locate") {
    return Locate(*ops);
  }
  return -1;
}
