#include "child_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>

namespace {

std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(character);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

class Handle {
 public:
  Handle() = default;
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE* Out() { return &handle_; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

std::filesystem::path FreshFolder(const std::wstring& name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path PlaceLauncher(const std::wstring& launcher, const std::wstring& folderName) {
  const std::filesystem::path copy = FreshFolder(folderName) / L"landmark-launcher.exe";
  std::filesystem::copy_file(launcher, copy);
  return copy;
}

void ExpectStandardError(const std::string& err, const std::string& has) {
  if (has.empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(err.find(has), std::string::npos) << err;
  }
}

std::wstring OwnExecutablePath() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

ChildResult RunChild(const std::wstring& executable, const std::vector<std::wstring>& arguments,
                     const std::string& input) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle inRead;
  Handle inWrite;
  Handle outRead;
  Handle outWrite;
  if (!CreatePipe(inRead.Out(), inWrite.Out(), &inheritable, 0) ||
      !CreatePipe(outRead.Out(), outWrite.Out(), &inheritable, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(inWrite.Get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
  // Standard error goes to a file, so that neither stream can hold the other up.
  wchar_t folder[MAX_PATH + 1];
  wchar_t errPath[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, folder);
  GetTempFileNameW(folder, L"err", 0, errPath);
  Handle errFile;
  *errFile.Out() = CreateFileW(errPath, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);

  std::wstring commandLine = QuoteArgument(executable);
  for (const std::wstring& argument : arguments) {
    commandLine += L" " + QuoteArgument(argument);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.Get();
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = errFile.Get();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  }
  CloseHandle(process.hThread);
  inRead.Close();
  outWrite.Close();

  DWORD written = 0;
  if (!input.empty()) {
    WriteFile(inWrite.Get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  }
  inWrite.Close();

  ChildResult result;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(outRead.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.out.append(buffer, got);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hProcess);
  SetFilePointer(errFile.Get(), 0, nullptr, FILE_BEGIN);
  while (ReadFile(errFile.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.err.append(buffer, got);
  }
  return result;
}

std::string Utf16Bytes(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return bytes;
}

std::wstring FromUtf16Bytes(const std::string& bytes) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}
