// A library that needs the absent one at load time: the call keeps the import in its table.
extern "C" int LauncherAbsentValue();
extern "C" int LauncherNeedsAbsent() { return LauncherAbsentValue(); }
