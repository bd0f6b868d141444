// A C++ library with a C interface, as a vendor's SDK has one: it writes through C stdio and
// std::cout, and its calls let a C++ exception escape in each of the ways an SDK can, or end the
// process through its C++ run time itself. The tests build it with the shared and with a static
// C++ run time.
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Out of line, so that the compiler cannot see the noexcept caller's throw.
[[gnu::noinline]] void Throw(const char* text) { throw std::runtime_error(text); }

void ThrowInsideNoexcept(const char* text) noexcept { Throw(text); }

}  // namespace

extern "C" void LauncherCxxWrite(const char* text) {
  std::printf("%s printf\n", text);
  std::cout << text << " cout\n";
}

extern "C" int LauncherCxxThrow(const char* text) {
  Throw(text);
  return 0;
}

// The exception ends the thread the library started, which has no frame of anyone else's.
extern "C" void LauncherCxxThrowFromThread(const char* text) {
  std::thread([text] { Throw(text); }).join();
}

extern "C" void LauncherCxxThrowFromNoexcept(const char* text) { ThrowInsideNoexcept(text); }

extern "C" void LauncherCxxTerminate() { std::terminate(); }

// An exception the library throws and catches itself, across its own frames only.
extern "C" int LauncherCxxThrowAndCatch() {
  try {
    Throw("inside");
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
