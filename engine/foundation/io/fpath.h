// Virtual paths ("mount:relative/part") and the process-wide interned-name
// table behind them.
//
// An fpath holds two pointers into permanent interned texts and two integers:
// copying one copies those four values, and two paths parsed from the same
// text hold the same pointers. Interned texts are never freed or changed while
// the process runs, so fpath values may be read and copied on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace zelko {

class pString;

// The permanent copy of text (made on first request). Equal texts give the
// same pointer. Safe from any thread (one recursive mutex).
const char* intern_name(const char* text);

namespace io {

class fpath {
 public:
  fpath();  // the empty path of the mount with the empty name
  fpath(const char* text);
  fpath(const std::string& text);
  fpath(const pString& text);
  fpath(const fpath&) = default;
  fpath& operator=(const fpath&) = default;

  // Parses a whole path text: "mount:relative" when it splits into exactly
  // two pieces at its colons, otherwise the whole text on the empty mount.
  void assign(const char* text);
  // Builds the fields from a mount name and a relative text.
  void parse(const char* mount, const char* relative);

  const char* device() const { return device_; }
  const char* full() const { return full_; }
  // The relative part: the full text after "mount:".
  const char* path() const { return full_ + device_length_; }
  int32_t device_length() const { return device_length_; }
  // Index in full() just after the last ".", or the length of full().
  int32_t ext_pos() const { return ext_pos_; }

 private:
  const char* device_;
  const char* full_;
  int32_t device_length_ = 0;
  int32_t ext_pos_ = 0;
};

}  // namespace io
}  // namespace zelko
