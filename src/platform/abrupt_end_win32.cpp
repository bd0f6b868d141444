// On Windows the launcher's own run time ends every C++ exception that reaches its frames, and
// its terminate handler is the launcher's: nothing of the system's is armed beyond the lines.
#include <windows.h>

#include <cstdlib>
#include <string_view>

#include "platform/abrupt_end_system.h"

const std::string_view LINE_END = "\r\n";

void ArmSystemAbruptEnd() {}

void DisarmSystemAbruptEnd() {}

bool IsArmingProcess() noexcept { return true; }

void WriteToStandardError(std::string_view bytes) noexcept {
  DWORD written = 0;
  (void)::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), bytes.data(),
                    static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void ExitAtOnce(int status) noexcept { ::ExitProcess(static_cast<UINT>(status)); }

void AbortPlainly() noexcept { std::abort(); }
