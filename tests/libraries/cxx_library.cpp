// A C++ library with a C interface, as a vendor's SDK has one: it writes through C stdio and
// std::cout, and one of its calls lets a C++ exception escape.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

extern "C" void LauncherCxxWrite(const char* text) {
  std::printf("%s printf\n", text);
  std::cout << text << " cout\n";
}

extern "C" int LauncherCxxThrow(const char* text) { throw std::runtime_error(text); }

// An exception the library throws and catches itself, across its own frames only.
extern "C" int LauncherCxxThrowAndCatch() {
  try {
    throw std::runtime_error("inside");
  } catch (const std::exception&) {
    return 1;
  }
}
