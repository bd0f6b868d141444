// Which kind of system this is, for the floors above that keep a table per kind of their own.
#pragma once

enum class SystemFamily { kWindows, kPosix };
