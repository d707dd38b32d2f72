/*
 * Implements pValue, a tagged union. type_ picks the live member of value_: an int, an unsigned, a
 * float, a bool, a C string owned when allocated_ is set, or a map keyed by CZString that serves
 * both objects (by name) and arrays (by index). Strings, member names and maps all come from the
 * block cache through valueAllocator and the map helpers below, and clear_content gives a value's
 * string or map back. Copy and move assignment build a temporary and swap its content in, leaving
 * comments in place. Non-const indexing turns a null into the needed container and creates missing
 * entries; const indexing returns the shared null instead.
 */
#include "foundation/json/value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "foundation/json/reader.h"
#include "foundation/json/writer.h"
#include "foundation/text.h"

namespace zelko {

namespace {

// Member maps live in the block cache like their nodes.
pValue::ObjectValues* new_map() {
  // Maps are built in place in cache blocks, so they must be ended with delete_map, never with
  // delete.
  void* block = json_blocks::allocate(sizeof(pValue::ObjectValues));
  return new (block) pValue::ObjectValues;
}

pValue::ObjectValues* copy_map(const pValue::ObjectValues& other) {
  void* block = json_blocks::allocate(sizeof(pValue::ObjectValues));
  try {
    // If copying the members throws, the block goes back before the exception is passed on.
    return new (block) pValue::ObjectValues(other);
  } catch (...) {
    json_blocks::deallocate(block, sizeof(pValue::ObjectValues));
    throw;
  }
}

void delete_map(pValue::ObjectValues* map) noexcept {
  std::destroy_at(map);
  json_blocks::deallocate(map, sizeof(pValue::ObjectValues));
}

}  // namespace

// ---------------------------------------------------------------- allocator

ValueAllocator::~ValueAllocator() = default;
DefaultValueAllocator::~DefaultValueAllocator() = default;

char* DefaultValueAllocator::copyMemberName(const char* text) { return copyString(text, unknown); }

void DefaultValueAllocator::freeMemberName(char* text) { freeString(text); }

// Copies length bytes plus a terminating NUL, so an empty text still gets a one-byte block. A
// given length may include embedded NULs, which is why freeString asks the heap for the block
// size.
char* DefaultValueAllocator::copyString(const char* text, unsigned length) {
  if (length == unknown) length = static_cast<unsigned>(std::strlen(text));
  char* copy = static_cast<char*>(json_blocks::allocate(static_cast<size_t>(length) + 1));
  if (length) std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

void DefaultValueAllocator::freeString(char* text) {
  // A text with an embedded NUL is longer than its strlen, by any amount:
  // the heap, not the text, tells how large the block is.
  json_blocks::deallocate_unsized(text);
}

ValueAllocator* valueAllocator() {
  // Kept for the whole run: values may end during static destruction.
  static ValueAllocator* const allocator = new DefaultValueAllocator;
  return allocator;
}

// ---------------------------------------------------------------- keys

pValue::CZString::CZString(const char* text, DuplicationPolicy policy)
    : cstr_(policy == duplicate ? valueAllocator()->copyMemberName(text) : text), index_(policy) {}

// index_ holds the array index for index keys and the duplication policy for names. Names marked
// noDuplication stay shared with the source; all other names are copied and then owned by the new
// key.
pValue::CZString::CZString(const CZString& other)
    : cstr_(other.index_ != noDuplication && other.cstr_
                ? valueAllocator()->copyMemberName(other.cstr_)
                : other.cstr_),
      index_(other.cstr_ ? (other.index_ == noDuplication ? noDuplication : duplicate)
                         : other.index_) {}

// Only names this key copied are freed; shared names belong to whoever passed them.
pValue::CZString::~CZString() {
  if (cstr_ && index_ == duplicate) valueAllocator()->freeMemberName(const_cast<char*>(cstr_));
}

// Names compare with strcmp and index keys by number, so an array map is ordered by index and its
// last entry has the highest index.
bool pValue::CZString::operator<(const CZString& other) const {
  if (cstr_ && other.cstr_) return std::strcmp(cstr_, other.cstr_) < 0;
  return index_ < other.index_;
}

bool pValue::CZString::operator==(const CZString& other) const {
  if (cstr_ && other.cstr_) return std::strcmp(cstr_, other.cstr_) == 0;
  return index_ == other.index_;
}

// ---------------------------------------------------------------- comments

pValue::CommentInfo::~CommentInfo() { valueAllocator()->freeString(comment_); }

// The new copy is made before the old text is freed. An empty text is stored as an allocated "",
// so hasComment then reports true.
void pValue::CommentInfo::setComment(const char* text) {
  if (!text) text = "";
  if (text[0] != 0 && text[0] != '/') throw std::runtime_error("Comments must start with /");
  char* copy = valueAllocator()->copyString(text);
  valueAllocator()->freeString(comment_);
  comment_ = copy;
}

// ---------------------------------------------------------------- values

const pValue pValue::null;

// Strings start as an owned empty string and containers as a fresh empty map; null holds no
// pointer.
pValue::pValue(ValueType type) : type_(type), allocated_(0) {
  switch (type) {
    case nullValue:
      value_.map_ = nullptr;
      break;
    case intValue:
      value_.int_ = 0;
      break;
    case uintValue:
      value_.uint_ = 0;
      break;
    case realValue:
      value_.real_ = 0.0f;
      break;
    case stringValue:
      value_.string_ = valueAllocator()->copyString("", 0);
      allocated_ = 1;
      break;
    case booleanValue:
      value_.bool_ = false;
      break;
    case arrayValue:
    case objectValue:
      value_.map_ = new_map();
      break;
  }
}

pValue::pValue(int value) : type_(intValue), allocated_(0) { value_.int_ = value; }
pValue::pValue(unsigned value) : type_(uintValue), allocated_(0) { value_.uint_ = value; }
pValue::pValue(float value) : type_(realValue), allocated_(0) { value_.real_ = value; }
pValue::pValue(bool value) : type_(booleanValue), allocated_(0) { value_.bool_ = value; }

pValue::pValue(const char* text) : type_(stringValue), allocated_(1) {
  value_.string_ = valueAllocator()->copyString(or_empty(text));
}

pValue::pValue(const std::string& text) : type_(stringValue), allocated_(1) {
  value_.string_ = valueAllocator()->copyString(text.data(), static_cast<unsigned>(text.size()));
}

// The scriptable base is default-constructed, not copied from other. Comment slots are copied only
// where other holds text.
pValue::pValue(const pValue& other)
    : script::pScriptable(), type_(other.type_), allocated_(0) {
  switch (other.type_) {
    case stringValue:
      if (other.value_.string_) {
        value_.string_ = valueAllocator()->copyString(other.value_.string_);
        allocated_ = 1;
      } else {
        value_.string_ = nullptr;
      }
      break;
    case arrayValue:
    case objectValue:
      value_.map_ = copy_map(*other.value_.map_);
      break;
    default:
      value_ = other.value_;
      break;
  }
  if (other.comments_) {
    comments_ = new CommentInfo[numberOfCommentPlacement];
    for (int i = 0; i < numberOfCommentPlacement; ++i) {
      if (other.comments_[i].comment_) comments_[i].setComment(other.comments_[i].comment_);
    }
  }
}

// Steals other's content and leaves other null; comments stay with other.
pValue::pValue(pValue&& other) noexcept
    : script::pScriptable(), type_(other.type_), allocated_(other.allocated_), value_(other.value_) {
  other.type_ = nullValue;
  other.allocated_ = 0;
  other.value_.map_ = nullptr;
}

pValue::~pValue() {
  clear_content();
  delete[] comments_;
}

// Resets to null after freeing, so calling it twice is harmless, and the reader can clear a target
// before setting its fields. Comments are left alone.
void pValue::clear_content() noexcept {
  switch (type_) {
    case stringValue:
      if (allocated_) valueAllocator()->freeString(value_.string_);
      break;
    case arrayValue:
    case objectValue:
      delete_map(value_.map_);
      break;
    default:
      break;
  }
  type_ = nullValue;
  allocated_ = 0;
  value_.map_ = nullptr;
}

// comments_ is not exchanged, so assigning a value or resetting its type keeps the comments it
// already had.
void pValue::swap(pValue& other) noexcept {
  std::swap(value_, other.value_);
  uint8_t t = type_;
  type_ = other.type_;
  other.type_ = t;
  uint8_t a = allocated_;
  allocated_ = other.allocated_;
  other.allocated_ = a;
}

pValue& pValue::operator=(const pValue& other) {
  // The copy comes first, so assigning a container one of its own members
  // is safe.
  pValue copy(other);
  swap(copy);
  return *this;
}

pValue& pValue::operator=(pValue&& other) noexcept {
  // Take other's content before this value's old content (which may hold
  // other) goes.
  pValue taken(std::move(other));
  swap(taken);
  return *this;
}

void pValue::reset_to(ValueType type) {
  // An empty container of the asked type is kept as it is; anything else is replaced, and the old
  // content is freed when fresh ends.
  if (type_ == type && (type == arrayValue || type == objectValue) && value_.map_->empty()) return;
  pValue fresh(type);
  swap(fresh);
}

unsigned pValue::size() const {
  switch (type_) {
    case arrayValue: {
      if (value_.map_->empty()) return 0;
      // The array size is the highest index plus one, not the entry count: writing only [0] and
      // [5] gives 6.
      int last = value_.map_->rbegin()->first.index();
      return last < 0 ? 0 : static_cast<unsigned>(last) + 1;
    }
    case objectValue:
      return static_cast<unsigned>(value_.map_->size());
    default:
      return 0;
  }
}

const char* pValue::asCString() const {
  // Unlike asString, null is refused here.
  if (type_ != stringValue) throw std::runtime_error("Type is not convertible to string");
  return or_empty(value_.string_);
}

// Numbers are not turned into text; they throw.
std::string pValue::asString() const {
  switch (type_) {
    case nullValue:
      return "";
    case stringValue:
      return or_empty(value_.string_);
    case booleanValue:
      return value_.bool_ ? "true" : "false";
    default:
      throw std::runtime_error("Type is not convertible to string");
  }
}

int pValue::asInt() const {
  switch (type_) {
    case nullValue:
      return 0;
    case intValue:
      return value_.int_;
    case uintValue:
      if (value_.uint_ > 2147483647u) throw std::runtime_error("integer out of signed integer range");
      return static_cast<int>(value_.uint_);
    case realValue: {
      double r = value_.real_;
      // A NaN fails both comparisons.
      if (!(r >= -2147483648.0 && r < 2147483648.0))
        throw std::runtime_error("Real out of signed integer range");
      return static_cast<int>(r);
    }
    case booleanValue:
      return value_.bool_ ? 1 : 0;
    default:
      throw std::runtime_error("Type is not convertible to int");
  }
}

unsigned pValue::asUInt() const {
  switch (type_) {
    case nullValue:
      return 0;
    case intValue:
      if (value_.int_ < 0)
        throw std::runtime_error("Negative integer can not be converted to unsigned integer");
      return static_cast<unsigned>(value_.int_);
    case uintValue:
      return value_.uint_;
    case realValue: {
      double r = value_.real_;
      // Negative reals throw even when they would truncate to 0 (-0.5).
      if (!(r >= 0.0 && r < 4294967296.0))
        throw std::runtime_error("Real out of unsigned integer range");
      return static_cast<unsigned>(r);
    }
    case booleanValue:
      return value_.bool_ ? 1 : 0;
    default:
      throw std::runtime_error("Type is not convertible to uint");
  }
}

float pValue::asFloat() const {
  switch (type_) {
    case nullValue:
      return 0.0f;
    case intValue:
      return static_cast<float>(value_.int_);
    case uintValue:
      // Above 2^24, a float cannot hold every integer: 16777217 becomes 16777216.
      return static_cast<float>(value_.uint_);
    case realValue:
      return value_.real_;
    case booleanValue:
      return value_.bool_ ? 1.0f : 0.0f;
    default:
      throw std::runtime_error("Type is not convertible to float");
  }
}

bool pValue::asBool() const {
  switch (type_) {
    case nullValue:
      return false;
    case intValue:
      return value_.int_ != 0;
    case uintValue:
      return value_.uint_ != 0;
    case realValue:
      return value_.real_ != 0.0f;
    case stringValue:
      return value_.string_ && value_.string_[0] != 0;
    case booleanValue:
      return value_.bool_;
    default:
      // Arrays and objects are true when they hold at least one entry.
      return !value_.map_->empty();
  }
}

// A null is promoted to an empty container of the asked kind; any other type throws.
pValue::ObjectValues& pValue::map_for(ValueType container) {
  if (type_ == nullValue) {
    pValue fresh(container);
    swap(fresh);
  } else if (type_ != container) {
    throw std::runtime_error(container == arrayValue ? "Value is not an array"
                                                     : "Value is not an object");
  }
  return *value_.map_;
}

// A missing index is created as null; writing past the end leaves gaps, so [3] on an empty array
// makes its size 4 with one entry.
pValue& pValue::operator[](int index) {
  ObjectValues& map = map_for(arrayValue);
  CZString key(index);
  auto it = map.lower_bound(key);
  if (it != map.end() && it->first == key) return it->second;
  return map.emplace_hint(it, std::move(key), pValue())->second;
}

pValue& pValue::operator[](const char* key) { return resolveReference(key, false); }

// The lookup key borrows key without copying it; a name is copied only when a member is created.
// With isStatic, the caller's pointer itself becomes the key, so that text must last as long as
// the map.
pValue& pValue::resolveReference(const char* key, bool isStatic) {
  if (!key) key = "";
  ObjectValues& map = map_for(objectValue);
  CZString lookup(key, CZString::noDuplication);
  auto it = map.lower_bound(lookup);
  if (it != map.end() && it->first == lookup) return it->second;
  return map
      .emplace_hint(it, CZString(key, isStatic ? CZString::noDuplication : CZString::duplicate),
                    pValue())
      ->second;
}

// Missing entries return the shared null, so callers can tell "absent" from "stored null" by
// address.
const pValue& pValue::operator[](int index) const {
  if (type_ == nullValue) return null;
  if (type_ != arrayValue) throw std::runtime_error("Value is not an array");
  auto it = value_.map_->find(CZString(index));
  return it == value_.map_->end() ? null : it->second;
}

const pValue& pValue::operator[](const char* key) const {
  if (type_ == nullValue) return null;
  if (type_ != objectValue) throw std::runtime_error("Value is not an object");
  auto it = value_.map_->find(CZString(or_empty(key), CZString::noDuplication));
  return it == value_.map_->end() ? null : it->second;
}

pValue pValue::getElement(int index, const pValue& fallback) const {
  const pValue& found = (*this)[index];
  // A stored null element has its own address, so it is returned as is; only an absent index gives
  // fallback.
  return &found == &null ? fallback : found;
}

// A null value answers false, and any other type that is not an object throws.
bool pValue::isMember(const char* key) const { return &(*this)[key] != &null; }

std::vector<std::string> pValue::getMemberNames() const {
  std::vector<std::string> names;
  if (type_ == nullValue) return names;
  if (type_ != objectValue) throw std::runtime_error("Value is not an object");
  names.reserve(value_.map_->size());
  // Names come in key order (strcmp order), not the order they were added.
  for (const auto& [key, v] : *value_.map_) names.emplace_back(key.c_str());
  return names;
}

void pValue::setComment(const char* text, CommentPlacement placement) {
  if (placement < 0 || placement >= numberOfCommentPlacement)
    throw std::runtime_error("Comment placement out of range");
  // The comment array is made on first use, with one slot per placement.
  if (!comments_) comments_ = new CommentInfo[numberOfCommentPlacement];
  comments_[placement].setComment(text);
}

void pValue::setComment(const std::string& text, CommentPlacement placement) {
  setComment(text.c_str(), placement);
}

bool pValue::hasComment(CommentPlacement placement) const {
  return comments_ && placement >= 0 && placement < numberOfCommentPlacement &&
         comments_[placement].comment_;
}

std::string pValue::getComment(CommentPlacement placement) const {
  return hasComment(placement) ? comments_[placement].comment_ : "";
}

// ---------------------------------------------------------------- script side

pValue* pValue::newNull() { return new pValue(); }
pValue* pValue::newInt(int value) { return new pValue(value); }
pValue* pValue::newString(const char* text) { return new pValue(or_empty(text)); }
pValue* pValue::newFloat(float value) { return new pValue(value); }
pValue* pValue::newBool(bool value) { return new pValue(value); }
pValue* pValue::newArray() { return new pValue(arrayValue); }
pValue* pValue::newObject() { return new pValue(objectValue); }

// Builds the whole name list only to count it; throws for non-objects and gives 0 for null.
unsigned pValue::memberSize() const { return static_cast<unsigned>(getMemberNames().size()); }

const char* pValue::memberName(int index) const {
  // One static buffer serves every call, so the pointer returned is valid only until the next
  // call. The map is walked from its start, so the cost grows with index.
  static std::string name;
  if (type_ != nullValue && type_ != objectValue) throw std::runtime_error("Value is not an object");
  if (type_ == nullValue || index < 0 || static_cast<size_t>(index) >= value_.map_->size())
    throw std::runtime_error("Member index out of range");
  auto it = value_.map_->begin();
  std::advance(it, index);
  name = it->first.c_str();
  return name.c_str();
}

// Uses non-const indexing, so reading a missing index creates it and turns a null into an array;
// the caller gets a new copy.
pValue* pValue::geti(int index) { return new pValue((*this)[index]); }

pValue* pValue::getk(const char* key) { return new pValue((*this)[key]); }

void pValue::seti(int index, pValue* v) {
  pValue& slot = (*this)[index];
  // A null v stores null. Copy assignment copies before swapping, so v may be a member of this
  // value.
  slot = v ? *v : null;
}

void pValue::setk(const char* key, pValue* v) {
  pValue& slot = (*this)[key];
  slot = v ? *v : null;
}

const char* pValue::toStr() const {
  // Same single static buffer as memberName: each call overwrites the previous text.
  static std::string text;
  FastWriter writer;
  text = writer.write(*this);
  return text.c_str();
}

// Parse errors are ignored; the value keeps whatever was read before the first error.
void pValue::fromStr(const char* text) { parse(text, nullptr); }

bool pValue::parse(const char* text, parse_error* error) {
  if (!text) text = "";
  Reader reader;
  // A failed parse that recorded no error still counts as success.
  if (reader.parse(text, text + std::strlen(text), *this, true) || reader.errors().empty()) return true;
  if (!error) return false;
  const Reader::ErrorInfo& first = reader.errors().front();
  const char* at = first.extra_ ? first.extra_ : first.token_.start_;
  error->line = 1;
  error->column = 1;
  for (const char* p = text; p && p < at && *p; ++p) {
    if (*p == '\n') {
      ++error->line;
      error->column = 1;
    } else {
      ++error->column;
    }
  }
  error->message = first.message_;
  return false;
}

}  // namespace zelko
