// The foundation's global script functions: wall clock, local calendar time,
// folder listings, console logging and the object statistics.
//
// Texts returned as const char* live in one process-wide string per function,
// replaced by its next call (the binding copies them at once). Null text
// arguments (a script's nil) give the empty answer: "" for scandir, -1 for
// makeTime, no log line for consoleLog.
// Threads: main thread only (the result strings are shared).
#pragma once

#include <cstdint>

namespace zelko {

class pValue;

// Names of the folder's sub-folders, then of its regular files, that match
// the shell pattern (a "/" only matched by a "/"), each followed by ";". The
// folder is a platform path; one that cannot be read gives "".
const char* scandir(const char* folder, const char* pattern);
// Seconds since 1970 of the wall clock.
int get_current_sec();
// The microsecond part (0..999999) of a separate clock reading.
int get_current_usec();
// "Y-M-D h:m:s" local time converted with the present daylight-saving flag;
// the hour taken is one less than given, so the result is the Unix time one
// hour before that local time (scripts rely on it). -1 when fewer than six
// numbers are read, or when they name no time a signed 32-bit number holds.
int makeTime(const char* text);
// A new object {year, month (1..12), day, hour, min, sec, wday (0 Sunday)} of
// local time t (the present time for t <= 0); the caller owns it.
pValue* localTime(int t);
// One log line under "script" with the text unchanged.
void consoleLog(const char* text);
// The object statistics, one line per counted class.
const char* object_count_str();

}  // namespace zelko
