// How the launcher was started, decided once from its arguments: by a program that passes the
// DICOM folder, or by a person who types it and reads the outcome before a key closes it.
#pragma once

struct Invocation {
  // The first argument after the program's name; null when the folder is typed at a prompt.
  const wchar_t* passedFolder;
  // Started with nothing beyond its own name: the waits for a key happen. An argument vector
  // without even the program's name prompts as well, but never waits.
  bool interactive;
};

inline bool IsInteractive(int argc) { return argc == 1; }

inline Invocation ReadInvocation(int argc, const wchar_t* const* argv) {
  return {argc >= 2 ? argv[1] : nullptr, IsInteractive(argc)};
}
