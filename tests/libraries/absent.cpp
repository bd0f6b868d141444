// A library the tests build and then leave out of the environment they place what needs it in.
extern "C" int LauncherAbsentValue() { return 1; }
