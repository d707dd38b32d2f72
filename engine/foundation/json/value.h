// The engine's JSON value: one object holds null, a signed or unsigned 32-bit
// integer, a 32-bit float, an owned text, a boolean, an array or an object.
//
// Ownership: a value owns its text, its member map (and through it every key
// and nested value) and its comments. Nested values are plain members of
// their container: they stay at count 0 and are never shared; scripts only
// ever receive copies of them. A top-level value that scripts create or fetch
// is a counted object whose last release destroys it.
//
// Threads: no locks. A value belongs to one thread at a time (the main thread,
// or the loader worker that reads the update agent's files into values of its
// own). The function-static results of memberName and toStr serve the main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/json/block_cache.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko {

// The kind of a value; scripts see the number.
enum ValueType : int {
  nullValue = 0,
  intValue = 1,
  uintValue = 2,
  realValue = 3,
  stringValue = 4,
  booleanValue = 5,
  arrayValue = 6,
  objectValue = 7,
};

// Where a comment sits relative to its value.
enum CommentPlacement {
  commentBefore = 0,
  commentAfterOnSameLine = 1,
  commentAfter = 2,
  numberOfCommentPlacement = 3,
};

// Makes and frees every text that values and member names own (C heap; short
// texts are recycled through the calling thread's block cache).
class ValueAllocator {
 public:
  // Length meaning "up to the NUL".
  static constexpr unsigned unknown = ~0u;

  virtual ~ValueAllocator();
  virtual char* copyMemberName(const char* text) = 0;
  virtual void freeMemberName(char* text) = 0;
  // Copies length bytes (strlen for unknown) and a NUL after them. Throws
  // std::bad_alloc when the heap is exhausted.
  virtual char* copyString(const char* text, unsigned length = unknown) = 0;
  virtual void freeString(char* text) = 0;
};

class DefaultValueAllocator : public ValueAllocator {
 public:
  ~DefaultValueAllocator() override;
  char* copyMemberName(const char* text) override;
  void freeMemberName(char* text) override;
  char* copyString(const char* text, unsigned length = unknown) override;
  void freeString(char* text) override;
};

// The one allocator, made on first use and kept until the process ends.
ValueAllocator* valueAllocator();

class Reader;
class FastWriter;

class pValue : public script::pScriptable {
 public:
  // Key of the member map: an object member's name, or an array position.
  class CZString {
   public:
    enum DuplicationPolicy { noDuplication = 0, duplicate = 1, duplicateOnCopy = 2 };
    explicit CZString(int index) : cstr_(nullptr), index_(index) {}
    // Borrows text (a lookup key) or owns a copy of it (an inserted key).
    CZString(const char* text, DuplicationPolicy policy);
    CZString(const CZString& other);
    CZString(CZString&& other) noexcept : cstr_(other.cstr_), index_(other.index_) {
      other.index_ = noDuplication;
      if (other.cstr_) other.cstr_ = nullptr;
    }
    ~CZString();
    CZString& operator=(const CZString&) = delete;

    bool operator<(const CZString& other) const;
    bool operator==(const CZString& other) const;
    int index() const { return index_; }
    const char* c_str() const { return cstr_; }
    bool isStaticString() const { return index_ == noDuplication; }

   private:
    const char* cstr_;
    int index_;
  };

  // Nodes come from the block cache: a document's nodes all end together and
  // the next document makes as many again.
  using ObjectValues =
      std::map<CZString, pValue, std::less<CZString>,
               json_blocks::allocator<std::pair<const CZString, pValue>>>;

  union ValueHolder {
    int int_;
    unsigned uint_;
    float real_;
    bool bool_;
    char* string_;
    ObjectValues* map_;
  };

  // One owned comment text, null while unset.
  struct CommentInfo {
    CommentInfo() = default;
    ~CommentInfo();
    CommentInfo(const CommentInfo&) = delete;
    CommentInfo& operator=(const CommentInfo&) = delete;
    // Accepts only the empty text or a text starting with '/'; anything else
    // throws std::runtime_error("Comments must start with /").
    void setComment(const char* text);
    char* comment_ = nullptr;
  };

  // The shared null value returned by read-only lookups of missing entries.
  // Never to be changed.
  static const pValue null;

  explicit pValue(ValueType type = nullValue);
  pValue(int value);
  pValue(unsigned value);
  pValue(float value);
  pValue(bool value);
  // A null text makes the empty text.
  pValue(const char* text);
  // Copies every byte of text, embedded NULs included, with a NUL after them.
  pValue(const std::string& text);
  pValue(const pValue& other);
  // Takes other's content; other is left null. Count, owner and comments of
  // both stay with their objects.
  pValue(pValue&& other) noexcept;
  ~pValue() override;

  // Replaces the content by a deep copy of other. This value keeps its count,
  // its script wrapper and its comments.
  pValue& operator=(const pValue& other);
  pValue& operator=(pValue&& other) noexcept;
  void swap(pValue& other) noexcept;

  ValueType type() const { return static_cast<ValueType>(type_); }

  bool isNull() const { return type_ == nullValue; }
  bool isInt() const { return type_ == intValue; }
  bool isFloat() const { return type_ == realValue; }
  bool isString() const { return type_ == stringValue; }
  bool isBool() const { return type_ == booleanValue; }
  bool isArray() const { return type_ == nullValue || type_ == arrayValue; }
  bool isObject() const { return type_ == nullValue || type_ == objectValue; }

  // Arrays: highest stored position + 1 (0 when none is stored at 0 or
  // above); objects: member count; every other kind: 0.
  unsigned size() const;

  // Conversions; each throws std::runtime_error (value unchanged) where the
  // kind does not convert.
  const char* asCString() const;  // a text value's own text
  std::string asString() const;
  int asInt() const;
  unsigned asUInt() const;
  float asFloat() const;
  bool asBool() const;

  // Inserting access: a null value becomes an array (object); a missing entry
  // is inserted as null. Other kinds throw std::runtime_error.
  pValue& operator[](int index);
  pValue& operator[](const char* key);
  pValue& operator[](const std::string& key) { return (*this)[key.c_str()]; }
  pValue& resolveReference(const char* key, bool isStatic);
  // Read-only access: the entry, or the shared null value.
  const pValue& operator[](int index) const;
  const pValue& operator[](const char* key) const;
  const pValue& operator[](const std::string& key) const { return (*this)[key.c_str()]; }

  // A copy of the element, or of fallback when it is not stored.
  pValue getElement(int index, const pValue& fallback) const;
  bool isMember(const char* key) const;
  bool isMember(const std::string& key) const { return isMember(key.c_str()); }
  std::vector<std::string> getMemberNames() const;

  void setComment(const char* text, CommentPlacement placement);
  void setComment(const std::string& text, CommentPlacement placement);
  bool hasComment(CommentPlacement placement) const;
  // The stored comment, or the empty text.
  std::string getComment(CommentPlacement placement) const;

  // The member map of an array or object (null for other kinds).
  const ObjectValues* members() const {
    return (type_ == arrayValue || type_ == objectValue) ? value_.map_ : nullptr;
  }

  // --- Script-facing operations (names as the scripts see them) ---
  // New values that the caller (the script) owns.
  static pValue* newNull();
  static pValue* newInt(int value);
  static pValue* newString(const char* text);
  static pValue* newFloat(float value);
  static pValue* newBool(bool value);
  static pValue* newArray();
  static pValue* newObject();

  unsigned memberSize() const;
  // The index-th member name; the text lives in one function-static string
  // until the next memberName call on any value.
  const char* memberName(int index) const;
  // A new copy of the element (member), inserted as null when missing.
  pValue* geti(int index);
  pValue* getk(const char* key);
  // Stores a copy of v at the position (member).
  void seti(int index, pValue* v);
  void setk(const char* key, pValue* v);
  // The value as compact JSON text with a final line feed, in one
  // function-static string valid until the next toStr call.
  const char* toStr() const;
  // Reads JSON text into this value; errors are silent (what was read before
  // the first error stays).
  void fromStr(const char* text);

  // Where a parse stopped: line and column counted from 1, and the reader's
  // message.
  struct parse_error {
    int line = 0;
    int column = 0;
    std::string message;
  };
  // As fromStr (the same reading, the same value after an error), and tells
  // whether the whole text was read: false when the reader stopped at an
  // error, which then lands in *error when given. Files the engine reads
  // use it to say which file is cut short or broken, and where.
  bool parse(const char* text, parse_error* error = nullptr);

 private:
  friend class Reader;
  friend class FastWriter;

  // Frees the content and leaves the value null.
  void clear_content() noexcept;
  // Replaces the content by an empty value of the kind (fast path for the
  // reader; same effect as assigning pValue(type)).
  void reset_to(ValueType type);
  ObjectValues& map_for(ValueType container);

  // Kind and flag first: they share the tail padding of the counted base.
  uint8_t type_ : 8;
  uint8_t allocated_ : 1;
  ValueHolder value_;
  CommentInfo* comments_ = nullptr;
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::pValue, void)
