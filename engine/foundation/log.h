// The engine's one logger. Each call writes one line "tag|HH:MM:SS|message"
// to the system log (standard error on Linux). Safe from any thread; takes no
// lock and allocates nothing on the heap.
#pragma once

#include <cstdarg>
#include <ctime>

namespace zelko {

void log_message(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_vmessage(const char* tag, const char* format, va_list args);

// Writes printf-formatted text to standard output exactly as given (no tag,
// no line end added) and flushes it. Every message the engine prints on
// standard output rather than logs goes through here. Safe from any thread;
// the texts of two threads printing at once are not interleaved.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_vprint(const char* format, va_list args);

// Size of the line buffer; a line holds at most log_line_size - 1 characters.
constexpr int log_line_size = 10240;

// Formats one line into buf (log_line_size bytes) for the given local time.
// Returns false when the message formatting reported an encoding error.
bool log_format_line(char* buf, const char* tag, const std::tm& local, const char* format,
                     va_list args);

// Where finished lines go. The default writes to standard error, adding a
// line end unless the line already ends in one (as the system log does).
// Tests install their own sink to read the lines; pass nullptr to restore.
using log_sink = void (*)(const char* line, void* context);
void log_set_sink(log_sink sink, void* context);

// Makes sure standard input, output and error are open, putting /dev/null
// in the place of any that is closed. Programs call it first thing: with
// standard error closed, the next file the process opens would take its
// number and receive every log line (a save file, a socket to a peer).
void keep_standard_streams_open();

// Opens (truncating) the application's log file once per run, creating its
// folders. Nothing is written to it; a second call while open succeeds.
bool log_open_file(const char* path);

}  // namespace zelko
