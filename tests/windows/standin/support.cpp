// A library the interpreter stand-in depends on, installed in the environment's Library/bin as a
// conda environment keeps the real interpreter's dependencies: python310.dll loads only where
// that folder is registered for the loader.
extern "C" __declspec(dllexport) int StandinSupportVersion() { return 1; }
