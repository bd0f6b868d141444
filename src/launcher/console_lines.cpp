#include "launcher/console_lines.h"

void WriteLine(Console& console, std::wstring_view text) {
  console.WriteOutput(text);
  console.WriteOutput(L"\n");
  console.FlushOutput();
}

void WaitForKey(Console& console) { console.TakeKeyPress(); }
