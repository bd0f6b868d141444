// A library for the loader to find in the environment's folders.
extern "C" __declspec(dllexport) int LauncherProbe() { return 42; }
