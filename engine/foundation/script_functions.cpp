#include "foundation/script_functions.h"

#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <string>

#include "foundation/fcounter.h"
#include "foundation/io/psysio.h"
#include "foundation/json/value.h"
#include "foundation/log.h"

namespace zelko {

const char* scandir(const char* folder, const char* pattern) {
  static std::string result;
  result.clear();
  if (!folder || !pattern) return result.c_str();
  for (const std::string& name : io::psysio::listDirs(folder, pattern)) {
    result += name;
    result += ';';
  }
  for (const std::string& name : io::psysio::listFiles(folder, pattern)) {
    result += name;
    result += ';';
  }
  return result.c_str();
}

int get_current_sec() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int>(tv.tv_sec);
}

int get_current_usec() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int>(tv.tv_usec);
}

int makeTime(const char* text) {
  if (!text) return -1;
  int year, month, day, hour, minute, second;
  if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 6)
    return -1;
  // A field at the bottom of the int range has no value 1900 or 1 below it:
  // such a text names no time, which is mktime's -1.
  if (year < INT_MIN + 1900 || month == INT_MIN || hour == INT_MIN) return -1;
  time_t now = std::time(nullptr);
  std::tm t;
  localtime_r(&now, &t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour - 1;
  t.tm_min = minute;
  t.tm_sec = second;
  const time_t result = std::mktime(&t);
  // The answer is a 32-bit number: a time beyond its range would come back
  // cut to some other date, so it is no time either.
  if (result < INT_MIN || result > INT_MAX) return -1;
  return static_cast<int>(result);
}

pValue* localTime(int t) {
  time_t when = t <= 0 ? std::time(nullptr) : static_cast<time_t>(t);
  std::tm local;
  localtime_r(&when, &local);
  pValue* v = new pValue(objectValue);
  (*v)["year"] = pValue(local.tm_year + 1900);
  (*v)["month"] = pValue(local.tm_mon + 1);
  (*v)["day"] = pValue(local.tm_mday);
  (*v)["hour"] = pValue(local.tm_hour);
  (*v)["min"] = pValue(local.tm_min);
  (*v)["sec"] = pValue(local.tm_sec);
  (*v)["wday"] = pValue(local.tm_wday);
  return v;
}

void consoleLog(const char* text) {
  if (!text) return;
  log_message("script", "%s", text);
}

const char* object_count_str() {
  static std::string report;
  report = fcounter::report();
  return report.c_str();
}

}  // namespace zelko
