/*
 * Turns replay text, line by line, into events tagged with a refresh number, then stable-sorts
 * them by refresh. take() hands them out through a cursor that only moves forward. parse resets
 * all state first, and on the first bad line it clears the events, so a failed parse leaves
 * nothing to replay. load reads the whole file and hands it to parse.
 */
#include "platform/input_replay.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelko::platform {

namespace {

// Splits off the next space-separated word of s starting at pos.
std::string next_word(const std::string& s, size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  // At the end of the line this yields an empty word with pos at the line's size; callers read an
  // empty word as missing input or as no extra input.
  size_t start = pos;
  while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t') ++pos;
  return s.substr(start, pos - start);
}

bool to_int64(const std::string& w, int64_t& out) {
  if (w.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(w.c_str(), &end, 10);
  // *end catches trailing text, as in "12x", and errno catches values past long long's range; a
  // sign, as in "-3", parses and is left to the caller to refuse.
  if (errno || *end) return false;
  out = v;
  return true;
}

bool to_float(const std::string& w, float& out) {
  if (w.empty()) return false;
  errno = 0;
  char* end = nullptr;
  float v = std::strtof(w.c_str(), &end);
  // Also refuses the inf and nan words that strtof accepts.
  if (errno || *end || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Parses one non-empty, comment-free line; returns the reason when bad.
std::string parse_line(const std::string& line, int64_t& refresh, input_event& ev) {
  size_t pos = 0;
  std::string w = next_word(line, pos);
  if (!to_int64(w, refresh) || refresh < 0) return "bad refresh number '" + w + "'";
  std::string kind = next_word(line, pos);
  if (kind == "touch") {
    ev.kind = input_kind::touch;
    std::string ph = next_word(line, pos);
    if (ph == "down") ev.phase = touch_phase::down;
    else if (ph == "move") ev.phase = touch_phase::move;
    else if (ph == "up") ev.phase = touch_phase::up;
    else if (ph == "cancel") ev.phase = touch_phase::cancel;
    else return "bad touch phase '" + ph + "' (down, move, up or cancel)";
    int64_t id = 0;
    std::string ws = next_word(line, pos);
    if (!to_int64(ws, id) || id < 0 || id > 1000000) return "bad touch id '" + ws + "'";
    ev.id = static_cast<int>(id);
    std::string xs = next_word(line, pos), ys = next_word(line, pos);
    if (!to_float(xs, ev.x) || !to_float(ys, ev.y)) return "bad touch position '" + xs + " " + ys + "'";
  } else if (kind == "text") {
    ev.kind = input_kind::text;
    // Only one separator is skipped, so further leading spaces stay in the text: "5 text  hi"
    // gives " hi".
    if (pos < line.size()) ++pos;  // the one separating space
    ev.text = line.substr(pos);
    if (ev.text.empty()) return "empty text";
    // Returns early because the text takes the rest of the line, so there is no trailing-word
    // check.
    return {};
  } else if (kind == "key") {
    ev.kind = input_kind::key;
    std::string k = next_word(line, pos);
    if (k == "backspace") ev.key = edit_key::backspace;
    else if (k == "enter") ev.key = edit_key::enter;
    else return "bad key '" + k + "' (backspace or enter)";
  } else if (kind == "background") {
    ev.kind = input_kind::background;
  } else if (kind == "foreground") {
    ev.kind = input_kind::foreground;
  } else if (kind == "memory_low") {
    ev.kind = input_kind::memory_low;
  } else if (kind == "quit") {
    ev.kind = input_kind::quit;
  } else {
    return "unknown event '" + kind + "'";
  }
  std::string extra = next_word(line, pos);
  if (!extra.empty()) return "unexpected '" + extra + "'";
  return {};
}

}  // namespace

bool input_replay::parse(const std::string& text) {
  events_.clear();
  next_ = 0;
  error_.clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Drops a trailing CR so CRLF files parse like LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "#" comments out the rest of a line, except inside a text event's text.
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    size_t p = 0;
    // Peeks at the second word: "#" is cut only when it is not "text", and the search starts after
    // the refresh word.
    next_word(line, p);
    size_t save = p;
    bool is_text = next_word(line, p) == "text";
    if (!is_text) {
      size_t hash = line.find('#', save);
      if (hash != std::string::npos) line.erase(hash);
    }
    timed t;
    std::string reason = parse_line(line, t.refresh, t.event);
    if (!reason.empty()) {
      error_ = "line " + std::to_string(number) + ": " + reason;
      events_.clear();
      return false;
    }
    events_.push_back(std::move(t));
  }
  // Stable, so events sharing a refresh keep file order even when the file lists refreshes out of
  // order.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const timed& a, const timed& b) { return a.refresh < b.refresh; });
  return true;
}

bool input_replay::load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error_ = "cannot read " + path;
    return false;
  }
  std::ostringstream s;
  s << f.rdbuf();
  return parse(s.str());
}

std::vector<input_event> input_replay::take(int64_t refresh) {
  std::vector<input_event> due;
  // Earlier untaken events come too, so a skipped refresh loses nothing; a refresh lower than the
  // one before returns nothing new.
  while (next_ < events_.size() && events_[next_].refresh <= refresh) {
    due.push_back(events_[next_].event);
    ++next_;
  }
  return due;
}

}  // namespace zelko::platform
