// A library whose own dependency is present but needs the absent one.
extern "C" int LauncherNeedsAbsent();
extern "C" int LauncherNeedsMiddle() { return LauncherNeedsAbsent(); }
