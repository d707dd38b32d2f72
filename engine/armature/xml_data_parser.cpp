/*
 * Turns skeleton and texture-atlas XML into the engine's data objects, refusing bad values by
 * throwing parse_failure. parseSkeletonText first tries parseSkeletonPieces, which walks the raw
 * text with tag_walker and parses only small pieces into one reused tinyxml2 document; on any
 * doubt it returns null, and parseSkeleton then parses the whole document instead. Both paths
 * share the element readers and the parser state they read: readSkeletonHead must set frameRate
 * before any duration is read, and armatureScale divides every position. After reading,
 * finishBones makes bone transforms parent-relative and sorts the bones, and finishAnimation then
 * rewrites each timeline frame relative to its parent chain, its bone and its first frame.
 */
#include "armature/xml_data_parser.h"

#include <tinyxml2.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "armature/event_data.h"
#include "armature/name_table.h"
#include "foundation/log.h"

using tinyxml2::XMLElement;

namespace dragonBones {

namespace {

// Degrees in skX and skY are multiplied by this in parseTransform.
constexpr float kAngleToRadian = 0.017453292f;
// One whole turn in radians, added or taken away per turn of tweenRotate in
// transformAnimationData.
constexpr float kTwoPi = 6.2831855f;
// Longest duration or frame position accepted (about 27 hours), so that
// every sum of positions and every time in milliseconds fits in 32 bits.
constexpr int64_t kMaxMilliseconds = 100000000;

// A refused file: the message goes to the log, the parse returns null.
struct parse_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// value: the element's attribute of that name, or null.
const char* required(const XMLElement* element, const char* name, const char* value) {
  // Only absence is refused, so an empty value passes. The message names the element and the
  // attribute, and the catch in parseSkeleton or parseTextureAtlas logs it.
  if (!value) {
    throw parse_failure(std::string("element \"") + element->Name() + "\" lacks the required attribute \"" +
                        name + "\"");
  }
  return value;
}

// Looks the attribute up by name; the three-argument form takes a value that attributes has
// already found.
const char* required(const XMLElement* element, const char* name) {
  return required(element, name, element->Attribute(name));
}

// The values of the attributes of an element among names (null for an
// absent one), read in one pass over its attributes instead of a search by
// name for each: the reader refuses a repeated attribute, so a name has at
// most one value.
template <size_t N>
struct attributes {
  // Zeroed so that each name that is not present stays null.
  const char* values[N] = {};
  attributes(const XMLElement* element, const std::string_view (&names)[N]) {
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
      const std::string_view name = a->Name();
      // Each attribute is compared against all N names. An attribute that is not in the list
      // leaves every value untouched, so an unknown attribute on a bone is ignored.
      for (size_t i = 0; i < N; ++i) {
        if (name == names[i]) {
          values[i] = a->Value();
          break;
        }
      }
    }
  }
  const char* operator[](size_t i) const { return values[i]; }
};

// Gives 0 when text is null or does not start with an integer, because scanInt leaves value alone
// on failure. Only the leading number is read, so "12px" gives 12.
int32_t int_of(const char* text) {
  int32_t value = 0;
  XMLDataParser::scanInt(text, value);
  return value;
}

// Works as int_of does, for floats: absent, unreadable or non-finite text such as "inf" gives 0.
float float_of(const char* text) {
  float value = 0;
  XMLDataParser::scanFloat(text, value);
  return value;
}

// The named attribute as an integer, or 0 when it is absent or unreadable.
int32_t read_int(const XMLElement* element, const char* name) {
  int32_t value = 0;
  XMLDataParser::scanInt(element->Attribute(name), value);
  return value;
}

// The named attribute as a float, or 0 when it is absent, unreadable or non-finite.
float read_float(const XMLElement* element, const char* name) {
  float value = 0;
  XMLDataParser::scanFloat(element->Attribute(name), value);
  return value;
}

// The reader's boolean query: a non-zero integer or "true".
bool query_bool(const char* text, bool& value) {
  int32_t i = 0;
  // Integers are tried first, so "2" is true, "0" is false and "1.5" is true, because its leading
  // 1 is read.
  if (XMLDataParser::scanInt(text, i)) {
    value = i != 0;
    return true;
  }
  if (std::strcmp(text, "true") == 0) {
    value = true;
    return true;
  }
  if (std::strcmp(text, "false") == 0) {
    value = false;
    return true;
  }
  // Any other text leaves value as it was and reports failure.
  return false;
}

// The texts treated as no value at all: empty, "NaN", "false", "null" and "undefined", plus "0"
// when zero_too is set, as booleanOf asks.
bool is_nan_word(const char* text, bool zero_too) {
  return (zero_too && std::strcmp(text, "0") == 0) || std::strcmp(text, "NaN") == 0 || text[0] == '\0' ||
         std::strcmp(text, "false") == 0 || std::strcmp(text, "null") == 0 || std::strcmp(text, "undefined") == 0;
}

// std::from_chars takes neither leading blanks nor a plus sign, so both are stripped here; plus
// tells the caller that a sign was dropped.
const char* skip_blanks_and_plus(const char* text, bool& plus) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  plus = *text == '+';
  if (plus) ++text;
  return text;
}

}  // namespace

// Reads a leading int32 after optional blanks and one plus sign, and changes value only on
// success. " +7" gives 7, while "3000000000" overflows and is refused.
bool XMLDataParser::scanInt(const char* text, int32_t& value) {
  if (!text) return false;
  bool plus = false;
  const char* p = skip_blanks_and_plus(text, plus);
  // from_chars would read a minus that follows a dropped plus, so "+-7" is refused here.
  if (plus && *p == '-') return false;
  int32_t v = 0;
  auto result = std::from_chars(p, p + std::strlen(p), v);
  if (result.ec != std::errc()) return false;
  value = v;
  return true;
}

// Works as scanInt does, in general or exponent form. An overflowing "1e40" or a non-finite result
// is refused, and value stays as it was.
bool XMLDataParser::scanFloat(const char* text, float& value) {
  if (!text) return false;
  bool plus = false;
  const char* p = skip_blanks_and_plus(text, plus);
  if (plus && *p == '-') return false;
  float v = 0;
  auto result = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool XMLDataParser::readBoolean(const XMLElement* element, const char* name, bool defaultValue) {
  return booleanOf(element->Attribute(name), defaultValue);
}

// Absent text gives defaultValue, and a no-value word or "0" gives false. Otherwise query_bool
// decides, and text it cannot read also gives false: "yes" is false and "2" is true.
bool XMLDataParser::booleanOf(const char* text, bool defaultValue) {
  if (!text) return defaultValue;
  if (is_nan_word(text, true)) return false;
  bool value = false;
  query_bool(text, value);
  return value;
}

float XMLDataParser::readNumber(const XMLElement* element, const char* name, float defaultIfAbsent,
                                float defaultIfNaN) {
  return numberOf(element->Attribute(name), defaultIfAbsent, defaultIfNaN);
}

// Tells absence apart from a no-value word: numberOf(null, 1, 2) is 1, numberOf("null", 1, 2) is 2
// and numberOf("1.5", 1, 2) is 1.5. Unreadable text such as "abc" gives 0.
float XMLDataParser::numberOf(const char* text, float defaultIfAbsent, float defaultIfNaN) {
  if (!text) return defaultIfAbsent;
  if (is_nan_word(text, false)) return defaultIfNaN;
  float value = 0;
  scanFloat(text, value);
  return value;
}

// Rounds half away from zero: 1 frame at 24 frames per second is 41.67 ms and gives 42, and -1
// frame gives -42. rate comes from frameRate, which readSkeletonHead requires to be positive.
int32_t XMLDataParser::framesToMilliseconds(int32_t frames, int32_t rate) {
  float x = static_cast<float>(frames) * 1000.0f / static_cast<float>(rate);
  float rounded = x > 0 ? std::floor(x + 0.5f) : std::ceil(x - 0.5f);
  // Written as a negated test so that a NaN result is refused too, not only a result beyond
  // kMaxMilliseconds.
  if (!(std::fabs(rounded) <= static_cast<float>(kMaxMilliseconds))) {
    throw parse_failure("a duration of " + std::to_string(frames) + " frames at " + std::to_string(rate) +
                        " frames per second is out of range");
  }
  return static_cast<int32_t>(rounded);
}

int32_t XMLDataParser::readDuration(const XMLElement* element) {
  return durationOf(element, element->Attribute("duration"));
}

// text is the frame count; an absent count is 0 frames, so 0 ms. element only names the source in
// the message.
int32_t XMLDataParser::durationOf(const XMLElement* element, const char* text) {
  int32_t ms = framesToMilliseconds(int_of(text), frameRate);
  if (ms < 0) throw parse_failure(std::string("element \"") + element->Name() + "\" has a negative duration");
  return ms;
}

// ---- whole texts -------------------------------------------------------------------

namespace {
// The returned root is the first element child and lives in doc, so it can be used only while the
// caller's doc lives. Failures are logged with what as the name of the source.
const XMLElement* parse_document(tinyxml2::XMLDocument& doc, const char* text, size_t size, const char* what) {
  if (!text || doc.Parse(text, size) != tinyxml2::XML_SUCCESS) {
    zelko::log_message("armature", "[parse] %s is not well-formed XML: %s", what ? what : "",
                       text ? doc.ErrorStr() : "no text");
    return nullptr;
  }
  const XMLElement* root = doc.FirstChildElement();
  if (!root) zelko::log_message("armature", "[parse] %s has no root element", what ? what : "");
  return root;
}
}  // namespace

TextureAtlasData* XMLDataParser::parseTextureAtlasText(const char* text, size_t size, const char* what) {
  // Uses the same settings as piece_reader's document, so that both paths read entities and blanks
  // the same way.
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  const XMLElement* root = parse_document(doc, text, size, what);
  return root ? parseTextureAtlas(root, 1) : nullptr;
}

DragonBonesData* XMLDataParser::parseSkeletonText(const char* text, size_t size, const char* what) {
  if (text) {
    // The piece reader goes first. A null from it, whether it gave up or met a refused value,
    // sends the text to the whole-document parse below, which reads it again and logs any refusal.
    if (DragonBonesData* data = parseSkeletonPieces(text, size == static_cast<size_t>(-1) ? std::strlen(text) : size)) {
      return data;
    }
  }
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  const XMLElement* root = parse_document(doc, text, size, what);
  return root ? parseSkeleton(root, 1) : nullptr;
}

// ---- a skeleton a piece at a time ---------------------------------------------------
//
// The document of a large skeleton takes several times the file's size
// (an element and its attributes are 100 to 200 bytes each), all of it
// fresh memory. Read a piece at a time, only the start tags of the
// containers (the root, its armatures, their skins and animations) and a
// short run of their child elements at a time are ever parsed, each by the
// same XML reader into one reused document, so the memory touched is about
// the data's own.
//
// The markup between the pieces is only walked to find where each element
// ends; the reader still judges every byte: the start tags of the
// containers are parsed as empty elements, every other element within a
// text of its own that must hold exactly the elements of its run (with
// blanks and comments between them). What lies between, outside
// those elements, must be blanks, comments, or (before anything else)
// processing instructions, and a container must end in exactly "</name>".
// Any other text, a refused value or anything not understood gives up, and
// the whole document is parsed as before: the same data or the same log
// line, whichever way the text was read.

namespace {

// The same six blank characters that skip_blanks_and_plus skips.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where a markup piece that opens at p ends (one past its last character),
// or null when it does not end; open is the opening text, close the
// closing text.
const char* past(const char* p, const char* end, std::string_view open, std::string_view close) {
  // Callers check opens first, because the length arithmetic needs at least open.size() bytes from
  // p. The search starts after open, so "<!---->" ends right after its own "-->".
  std::string_view rest(p + open.size(), static_cast<size_t>(end - p) - open.size());
  size_t at = rest.find(close);
  return at == std::string_view::npos ? nullptr : rest.data() + at + close.size();
}

// Compares only when enough bytes remain, so it never reads past end.
bool opens(const char* p, const char* end, std::string_view what) {
  return static_cast<size_t>(end - p) >= what.size() && std::string_view(p, what.size()) == what;
}

// One tag of a document.
struct tag {
  // unknown, the default, marks anything the walker cannot classify or that does not end; callers
  // give up on it.
  enum kind_t { start, end, finished, unknown } kind = unknown;
  const char* begin = nullptr;   // its "<"
  const char* finish = nullptr;  // one past its ">"
  bool empty = false;            // a start tag closed by "/>"
  std::string_view name;         // of a start tag
};

// Walks the tags of a text. Outside the pieces the reader parses (loose),
// only blanks and comments may come between tags; inside them, anything
// (the reader judges it), with character data and processing instructions
// skipped whole so that a "<" in them is not taken for a tag.
class tag_walker {
 public:
  tag_walker(const char* text, const char* end) : p_(text), end_(end) {}

  // Blanks, an optional byte-order mark, then the processing instructions
  // and comments before the root element.
  bool skip_prolog() {
    if (opens(p_, end_, "\xEF\xBB\xBF")) p_ += 3;
    bool comment_seen = false;
    for (;;) {
      while (p_ < end_ && is_blank(*p_)) ++p_;
      if (opens(p_, end_, "<!--")) {
        if (!(p_ = past(p_, end_, "<!--", "-->"))) return false;
        comment_seen = true;
      } else if (opens(p_, end_, "<?")) {
        // The reader takes instructions only before anything else.
        if (comment_seen || !(p_ = past(p_, end_, "<?", "?>"))) return false;
      } else {
        // Stops at the first other thing, which may be stray text or the end of the text; next
        // then judges it.
        return true;
      }
    }
  }

  // Reads the next tag from p_. In loose mode, a non-blank character before the next "<" returns
  // an unknown tag; in strict mode, text between tags is skipped and left for the reader to judge.
  // The end of the text gives finished, and a comment, character data or instruction that never
  // closes gives unknown.
  tag next(bool loose) {
    tag t;
    for (;;) {
      if (loose) {
        for (; p_ < end_ && *p_ != '<'; ++p_) {
          if (!is_blank(*p_)) return t;
        }
      } else {
        p_ = find(p_, '<');
      }
      if (p_ == end_) {
        t.kind = tag::finished;
        return t;
      }
      // Comments are skipped in both modes, so they may sit between loose elements and containers.
      if (opens(p_, end_, "<!--")) {
        if (!(p_ = past(p_, end_, "<!--", "-->"))) return t;
        continue;
      }
      if (!loose && opens(p_, end_, "<![CDATA[")) {
        if (!(p_ = past(p_, end_, "<![CDATA[", "]]>"))) return t;
        continue;
      }
      if (!loose && opens(p_, end_, "<?")) {
        if (!(p_ = past(p_, end_, "<?", "?>"))) return t;
        continue;
      }
      break;
    }
    t.begin = p_;
    const char* q = p_ + 1;
    // An end tag runs to the first ">". Its name is not checked here: children compares its whole
    // text, and the reader checks nested ones.
    if (q < end_ && *q == '/') {
      q = find(q, '>');
      if (q == end_) return t;
      t.kind = tag::end;
    } else {
      // A "<" followed by "!", "?", ">", "/" or a blank starts no start tag the walker knows, for
      // example a document type declaration, so the walker gives up.
      if (q == end_ || *q == '!' || *q == '?' || *q == '>' || *q == '/' || is_blank(*q)) return t;
      // As the reader takes it when the tag is well formed.
      const char* name = q;
      while (q < end_ && *q != '>' && *q != '/' && !is_blank(*q)) ++q;
      t.name = std::string_view(name, static_cast<size_t>(q - name));
      for (; q < end_ && *q != '>'; ++q) {
        // A quoted value is skipped whole, so a ">" or "/" inside it cannot end the tag; a quote
        // that never closes gives unknown.
        if (*q == '"' || *q == '\'') {
          const char* closing = static_cast<const char*>(std::memchr(q + 1, *q, static_cast<size_t>(end_ - q - 1)));
          if (!closing) return t;
          q = closing;
        } else if (*q == '<') {
          return t;
        }
      }
      if (q == end_) return t;
      t.kind = tag::start;
      // A tag is empty when "/" comes right before ">": "<bone/>" and "<bone a='1'/>" are empty,
      // but "<bone a='/'>" is not.
      t.empty = q[-1] == '/';
    }
    // Both the tag's end and the walker move past the ">".
    t.finish = p_ = q + 1;
    return t;
  }

  // One past the end of the element whose start tag was just read.
  const char* element_end(const tag& start) {
    if (start.empty) return start.finish;
    // Counts nesting over non-empty start tags in strict mode. For "<a><b/><c></c></a>", the depth
    // is 1, stays 1 at <b/>, goes to 2 at <c>, back to 1 at </c> and to 0 at </a>, which ends the
    // element. End tag names are left for the reader to check.
    for (int depth = 1;;) {
      const tag t = next(false);
      if (t.kind == tag::start && !t.empty) {
        ++depth;
      } else if (t.kind == tag::end) {
        if (--depth == 0) return t.finish;
      } else if (t.kind != tag::start) {
        // The end of the text or an unknown tag inside the element means no end was found.
        return nullptr;
      }
    }
  }

 private:
  // The first c from p on, or the end.
  const char* find(const char* p, char c) const {
    // Bounded by end_, so the search never reads past the end of the text.
    const void* found = std::memchr(p, c, static_cast<size_t>(end_ - p));
    return found ? static_cast<const char*>(found) : end_;
  }

  const char* p_;
  const char* end_;
};

// One reused document for the pieces.
class piece_reader {
 public:
  // The element of a text that holds exactly one element, or null.
  const XMLElement* element(const char* begin, const char* end) {
    // Blanks or comments around the element would make extra nodes and cause a refusal;
    // start_tag's buffer has none.
    if (doc_.Parse(begin, static_cast<size_t>(end - begin)) != tinyxml2::XML_SUCCESS) return nullptr;
    const tinyxml2::XMLNode* node = doc_.FirstChild();
    return node && node == doc_.LastChild() ? node->ToElement() : nullptr;
  }
  // The elements of a run of sibling elements (with blanks and comments
  // between them), each handed to on_element in order; false unless the
  // text holds exactly count elements.
  template <class F>
  bool elements(const char* begin, const char* end, size_t count, F&& on_element) {
    // Each element is handed over as it is met. Text nodes here can hold only blanks, because the
    // walker in loose mode already gave up on any other text between the run's elements.
    if (doc_.Parse(begin, static_cast<size_t>(end - begin)) != tinyxml2::XML_SUCCESS) return false;
    size_t seen = 0;
    for (const tinyxml2::XMLNode* node = doc_.FirstChild(); node; node = node->NextSibling()) {
      if (const XMLElement* element = node->ToElement()) {
        ++seen;
        on_element(element);
      } else if (!node->ToText() && !node->ToComment()) {
        return false;
      }
    }
    // The count guards against the walker and the reader splitting the text differently, for
    // example over where an element ends.
    return seen == count;
  }
  // A container's start tag read as an empty element: its name and
  // attributes.
  const XMLElement* start_tag(const tag& t) {
    // Drops the ">" and appends "/>", so "<armature name='a'>" becomes "<armature name='a'/>".
    // Callers pass only non-empty start tags, whose last character is that ">".
    buffer_.assign(t.begin, static_cast<size_t>(t.finish - t.begin) - 1);
    buffer_ += "/>";
    return element(buffer_.data(), buffer_.data() + buffer_.size());
  }

 private:
  tinyxml2::XMLDocument doc_{true, tinyxml2::PRESERVE_WHITESPACE};
  // Reused, so each start tag is copied into the same storage.
  std::string buffer_;
};

// Not read a piece at a time: the whole document is parsed instead.
struct give_up {};

}  // namespace

// Reads the root's start tag for the skeleton head, then each armature's start tag and child runs,
// and finishes each armature only after all of its children are read.
DragonBonesData* XMLDataParser::parseSkeletonPieces(const char* text, size_t size) {
  // The reader ends a text at a nul byte, wherever it is.
  if (std::memchr(text, '\0', size)) return nullptr;
  tag_walker walker(text, text + size);
  piece_reader reader;
  // Matches parseSkeleton(root, 1) on the fallback path, so both paths scale positions alike.
  armatureScale = 1;
  auto start_tag = [&](const tag& t) {
    const XMLElement* element = reader.start_tag(t);
    // A start tag the reader refuses sends the whole text to the fallback.
    if (!element) throw give_up();
    return element;
  };
  // The children of a container up to its end tag: a child container (as
  // is_container says) is handed to on_container; the other elements are
  // parsed in runs of siblings of up to about 64 KiB, each handed to
  // on_element.
  auto children = [&](std::string_view name, auto&& is_container, auto&& on_container, auto&& on_element) {
    // A run is flushed once its span reaches kRun, so it may exceed kRun by its last element.
    // Elements of 40 KiB each are flushed in pairs, 80 KiB at a time.
    constexpr ptrdiff_t kRun = 64 * 1024;
    const std::string closing = "</" + std::string(name) + ">";
    const char* run_begin = nullptr;
    const char* run_end = nullptr;
    size_t run_count = 0;
    // The run's text includes the blanks and comments between its elements, which the reader
    // accepts.
    auto flush = [&] {
      if (run_count && !reader.elements(run_begin, run_end, run_count, on_element)) throw give_up();
      run_count = 0;
    };
    for (;;) {
      const tag t = walker.next(true);
      if (t.kind == tag::start && is_container(t)) {
        // Flushing before a child container and before the end keeps the on_element and
        // on_container calls in file order.
        flush();
        on_container(t);
      } else if (t.kind == tag::start) {
        const char* end = walker.element_end(t);
        if (!end) throw give_up();
        if (!run_count) run_begin = t.begin;
        run_end = end;
        ++run_count;
        if (run_end - run_begin >= kRun) flush();
      } else if (t.kind == tag::end && std::string_view(t.begin, static_cast<size_t>(t.finish - t.begin)) == closing) {
        flush();
        return;
      } else {
        // Stray text, an unknown tag, the end of the text or any other end tag all give up.
        throw give_up();
      }
    }
  };
  // Skins and animations hold no containers, so all of their children go into runs.
  auto none = [](const tag&) { return false; };
  // Only non-empty tags are containers; an empty element of the same name goes into a run and is
  // read whole.
  auto named = [](std::string_view name) { return [name](const tag& t) { return !t.empty && t.name == name; }; };
  auto no_container = [](const tag&) {};
  try {
    if (!walker.skip_prolog()) return nullptr;
    const tag root = walker.next(true);
    // The root must be a non-empty start tag; an empty root goes to the fallback.
    if (root.kind != tag::start || root.empty) return nullptr;
    auto data = std::make_unique<DragonBonesData>();
    // Sets frameRate before any duration below is read.
    readSkeletonHead(start_tag(root), data.get());
    auto on_armature = [&](const tag& t) {
      auto armature = std::make_unique<ArmatureData>();
      armature->name = required(start_tag(t), "name");
      // Animations wait until the whole armature is read, because finishAnimation needs the bones
      // finished and the bones may come later in the file.
      std::vector<std::unique_ptr<AnimationData>> animations;
      // Ellipses are appended after all rectangles, which is the order parseArmatureData gives
      // areaDataList.
      std::vector<std::unique_ptr<IAreaData>> ellipses;
      auto on_container = [&](const tag& c) {
        if (c.name == "skin") {
          auto skin = std::make_unique<SkinData>();
          skin->name = required(start_tag(c), "name");
          children(c.name, none, no_container, [&](const XMLElement* e) {
            // Only slot children count, as in parseSkinData.
            if (std::string_view(e->Name()) == "slot") skin->slotDataList.push_back(parseSlotData(e));
          });
          armature->skinDataList.push_back(skin.release());
          return;
        }
        // Any other container is an animation, the only other name the armature's container test
        // admits. Its duration comes from the start tag, so the timelines read below can use it.
        std::unique_ptr<AnimationData> animation(startAnimation(start_tag(c)));
        children(c.name, none, no_container, [&](const XMLElement* e) {
          const std::string_view kind = e->Name();
          if (kind == "frame") {
            animation->frameList.push_back(parseMainFrame(e));
          } else if (kind == "timeline") {
            animation->timelineList.push_back(parseTransformTimeline(e, animation->duration));
          }
        });
        animations.push_back(std::move(animation));
      };
      auto on_element = [&](const XMLElement* e) {
        const std::string_view kind = e->Name();
        if (kind == "bone") {
          armature->boneDataList.push_back(parseBoneData(e));
        } else if (kind == "skin") {
          armature->skinDataList.push_back(parseSkinData(e));
        } else if (kind == "animation") {
          animations.emplace_back(startAnimation(e));
        } else if (kind == "rectangle") {
          armature->areaDataList.push_back(parseArea(e, false));
        } else if (kind == "ellipse") {
          ellipses.emplace_back(parseArea(e, true));
        }
      };
      children(
          t.name, [](const tag& c) { return !c.empty && (c.name == "skin" || c.name == "animation"); }, on_container,
          on_element);
      // The bones are finished only once every child is in. Each held animation then gets the same
      // steps as in parseAnimationData: frame positions first, then finishAnimation.
      finishBones(armature.get());
      for (auto& animation : animations) {
        setFramePositions(animation.get());
        finishAnimation(animation.get(), armature.get());
        armature->animationDataList.push_back(animation.release());
      }
      for (auto& ellipse : ellipses) armature->areaDataList.push_back(ellipse.release());
      data->armatureDataList.push_back(armature.release());
    };
    // Empty armature elements are read whole. Other root children are ignored, as parseSkeleton
    // reads only armatures.
    children(root.name, named("armature"), on_armature, [&](const XMLElement* e) {
      if (std::string_view(e->Name()) == "armature") data->armatureDataList.push_back(parseArmatureData(e));
    });
    // Nothing but blanks and comments after the root.
    if (walker.next(true).kind != tag::finished) return nullptr;
    return data.release();
  } catch (const give_up&) {
    return nullptr;
  } catch (const parse_failure&) {
    return nullptr;
  }
}

// ---- texture atlas -----------------------------------------------------------------

TextureAtlasData* XMLDataParser::parseTextureAtlas(const void* rawData, float scale) {
  // rawData must be the atlas root element. Coordinates are divided by scale, so x='200' at scale
  // 2 gives 100.
  auto* root = static_cast<const XMLElement*>(rawData);
  if (!root) return nullptr;
  textureScale = scale;
  try {
    auto atlas = std::make_unique<TextureAtlasData>();
    atlas->name = required(root, "name");
    atlas->imagePath = required(root, "imagePath");
    for (const XMLElement* e = root->FirstChildElement("SubTexture"); e; e = e->NextSiblingElement("SubTexture")) {
      auto texture = std::make_unique<TextureData>();
      texture->name = required(e, "name");
      bool rotated = false;
      // Read only when present; text that query_bool cannot read leaves rotated false.
      if (const char* r = e->Attribute("rotated")) query_bool(r, rotated);
      texture->rotated = rotated;
      texture->region.x = read_float(e, "x") / textureScale;
      texture->region.y = read_float(e, "y") / textureScale;
      texture->region.width = read_float(e, "width") / textureScale;
      texture->region.height = read_float(e, "height") / textureScale;
      float fw = read_float(e, "frameWidth") / textureScale;
      float fh = read_float(e, "frameHeight") / textureScale;
      // A frame rectangle is made only when both frame sizes are positive after scaling.
      if (fw > 0 && fh > 0) {
        texture->frame = new Rectangle(read_float(e, "frameX") / textureScale,
                                       read_float(e, "frameY") / textureScale, fw, fh);
      }
      atlas->textureDataList.push_back(texture.release());
    }
    return atlas.release();
  } catch (const parse_failure& failure) {
    zelko::log_message("armature", "[parseTextureAtlas] refused: %s", failure.what());
    return nullptr;
  }
}

// ---- skeleton ------------------------------------------------------------------------

DragonBonesData* XMLDataParser::parseSkeleton(const void* rawData, float scale) {
  // rawData must be the skeleton root element. scale becomes armatureScale, the divisor of every
  // position that parseTransform reads.
  auto* root = static_cast<const XMLElement*>(rawData);
  if (!root) return nullptr;
  armatureScale = scale;
  try {
    auto data = std::make_unique<DragonBonesData>();
    readSkeletonHead(root, data.get());
    for (const XMLElement* e = root->FirstChildElement("armature"); e; e = e->NextSiblingElement("armature")) {
      data->armatureDataList.push_back(parseArmatureData(e));
    }
    return data.release();
  } catch (const parse_failure& failure) {
    zelko::log_message("armature", "[parseSkeleton] refused \"%s\": %s",
                       root->Attribute("name") ? root->Attribute("name") : "", failure.what());
    return nullptr;
  }
}

// version must be present, but its value is unused. A frame rate that is absent, unreadable, 0 or
// negative is refused, which keeps framesToMilliseconds from dividing by zero or by a negative
// number.
void XMLDataParser::readSkeletonHead(const XMLElement* root, DragonBonesData* data) {
  data->name = required(root, "name");
  required(root, "version");
  frameRate = read_int(root, "frameRate");
  if (frameRate <= 0) {
    throw parse_failure("the frame rate must be positive, not \"" +
                        std::string(root->Attribute("frameRate") ? root->Attribute("frameRate") : "(absent)") +
                        "\"");
  }
}

// Bones and skins come first, and finishBones runs before any animation, since finishAnimation
// reads the finished bones. Rectangles come before ellipses in areaDataList.
ArmatureData* XMLDataParser::parseArmatureData(const XMLElement* element) {
  auto armature = std::make_unique<ArmatureData>();
  armature->name = required(element, "name");
  for (const XMLElement* e = element->FirstChildElement("bone"); e; e = e->NextSiblingElement("bone")) {
    armature->boneDataList.push_back(parseBoneData(e));
  }
  for (const XMLElement* e = element->FirstChildElement("skin"); e; e = e->NextSiblingElement("skin")) {
    armature->skinDataList.push_back(parseSkinData(e));
  }
  finishBones(armature.get());
  for (const XMLElement* e = element->FirstChildElement("animation"); e; e = e->NextSiblingElement("animation")) {
    armature->animationDataList.push_back(parseAnimationData(e, armature.get()));
  }
  for (const XMLElement* e = element->FirstChildElement("rectangle"); e; e = e->NextSiblingElement("rectangle")) {
    armature->areaDataList.push_back(parseArea(e, false));
  }
  for (const XMLElement* e = element->FirstChildElement("ellipse"); e; e = e->NextSiblingElement("ellipse")) {
    armature->areaDataList.push_back(parseArea(e, true));
  }
  return armature.release();
}

void XMLDataParser::finishBones(ArmatureData* armature) {
  // The parents and depths in file order serve the cycle check, the
  // conversion and the sort.
  const std::vector<size_t> parents = armature->parentIndexes();
  const std::vector<int> depths = armature->boneDepths(parents);
  checkBoneCycles(armature, depths);
  transformArmatureData(armature, parents);
  // The sort comes last because parents holds file-order indexes, which reordering the list would
  // make stale.
  armature->sortBoneDataList(depths);
}

// A parent chain longer than the bone list has come back on itself.
void XMLDataParser::checkBoneCycles(const ArmatureData* armature, const std::vector<int>& depths) {
  // With three bones, a depth above 3 means the chain came back to a bone it had already visited.
  const int count = static_cast<int>(depths.size());
  for (size_t i = 0; i < depths.size(); ++i) {
    if (depths[i] > count) {
      throw parse_failure("armature \"" + armature->name + "\": the parents of bone \"" +
                          armature->boneDataList[i]->name + "\" form a cycle");
    }
  }
}

// transform starts as a copy of global, and finishBones makes it parent-relative for bones that
// have a parent. Without a transform child, global keeps its default values.
BoneData* XMLDataParser::parseBoneData(const XMLElement* element) {
  static constexpr std::string_view names[] = {"name", "parent", "length", "inheritRotation", "inheritScale"};
  const attributes a(element, names);
  auto bone = std::make_unique<BoneData>();
  bone->name = required(element, "name", a[0]);
  if (a[1]) bone->parent = a[1];
  bone->length = float_of(a[2]);
  bone->inheritRotation = booleanOf(a[3], true);
  bone->inheritScale = booleanOf(a[4], false);
  if (const XMLElement* t = element->FirstChildElement("transform")) parseTransform(t, bone->global, nullptr);
  bone->transform = bone->global;
  for (const XMLElement* e = element->FirstChildElement("rectangle"); e; e = e->NextSiblingElement("rectangle")) {
    bone->areaDataList.push_back(parseArea(e, false));
  }
  for (const XMLElement* e = element->FirstChildElement("ellipse"); e; e = e->NextSiblingElement("ellipse")) {
    bone->areaDataList.push_back(parseArea(e, true));
  }
  return bone.release();
}

SkinData* XMLDataParser::parseSkinData(const XMLElement* element) {
  auto skin = std::make_unique<SkinData>();
  skin->name = required(element, "name");
  for (const XMLElement* e = element->FirstChildElement("slot"); e; e = e->NextSiblingElement("slot")) {
    skin->slotDataList.push_back(parseSlotData(e));
  }
  return skin.release();
}

SlotData* XMLDataParser::parseSlotData(const XMLElement* element) {
  static constexpr std::string_view names[] = {"name", "parent", "z", "blendMode"};
  const attributes a(element, names);
  auto slot = std::make_unique<SlotData>();
  slot->name = required(element, "name", a[0]);
  // Unlike a bone's parent, a slot's parent is required.
  slot->parent = required(element, "parent", a[1]);
  slot->zOrder = float_of(a[2]);
  slot->blendMode = getBlendModeByString(a[3]);
  for (const XMLElement* e = element->FirstChildElement("display"); e; e = e->NextSiblingElement("display")) {
    slot->displayDataList.push_back(parseDisplayData(e));
  }
  return slot.release();
}

DisplayData* XMLDataParser::parseDisplayData(const XMLElement* element) {
  static constexpr std::string_view names[] = {"name", "type"};
  const attributes a(element, names);
  auto display = std::make_unique<DisplayData>();
  display->name = required(element, "name", a[0]);
  // type is required and converted by getDisplayTypeByString; the transform child below also sets
  // the pivot.
  display->type = getDisplayTypeByString(required(element, "type", a[1]));
  if (const XMLElement* t = element->FirstChildElement("transform")) {
    parseTransform(t, display->transform, &display->pivot);
  }
  return display.release();
}

// Rectangles and ellipses share every attribute read here; only the type that is made differs. An
// absent width or height gives 0.
IAreaData* XMLDataParser::parseArea(const XMLElement* element, bool ellipse) {
  std::unique_ptr<IAreaData> area;
  if (ellipse) {
    area = std::make_unique<EllipseData>();
  } else {
    area = std::make_unique<RectangleData>();
  }
  area->name = required(element, "name");
  area->width = read_float(element, "width");
  area->height = read_float(element, "height");
  if (const XMLElement* t = element->FirstChildElement("transform")) parseTransform(t, area->transform, &area->pivot);
  return area.release();
}

// Positions and pivots are divided by armatureScale, skews are turned from degrees into radians,
// and scales are taken as written. Each absent attribute gives 0, scales included; x='30' at scale
// 2 gives 15.
void XMLDataParser::parseTransform(const XMLElement* element, Transform& transform, Point* pivot) {
  static constexpr std::string_view names[] = {"x", "y", "skX", "skY", "scX", "scY", "pX", "pY"};
  const attributes a(element, names);
  transform.x = float_of(a[0]) / armatureScale;
  transform.y = float_of(a[1]) / armatureScale;
  transform.skewX = float_of(a[2]) * kAngleToRadian;
  transform.skewY = float_of(a[3]) * kAngleToRadian;
  transform.scaleX = float_of(a[4]);
  transform.scaleY = float_of(a[5]);
  if (pivot) {
    pivot->x = float_of(a[6]) / armatureScale;
    pivot->y = float_of(a[7]) / armatureScale;
  }
}

// ---- animations ----------------------------------------------------------------------

AnimationData* XMLDataParser::parseAnimationData(const XMLElement* element, ArmatureData* armature) {
  // Frames are positioned before the timelines are read, and the animation is finished last, once
  // every timeline is in.
  std::unique_ptr<AnimationData> animation(startAnimation(element));
  for (const XMLElement* e = element->FirstChildElement("frame"); e; e = e->NextSiblingElement("frame")) {
    animation->frameList.push_back(parseMainFrame(e));
  }
  setFramePositions(animation.get());
  for (const XMLElement* e = element->FirstChildElement("timeline"); e; e = e->NextSiblingElement("timeline")) {
    animation->timelineList.push_back(parseTransformTimeline(e, animation->duration));
  }
  finishAnimation(animation.get(), armature);
  return animation.release();
}

AnimationData* XMLDataParser::startAnimation(const XMLElement* element) {
  auto animation = std::make_unique<AnimationData>();
  animation->name = required(element, "name");
  animation->frameRate = frameRate;
  // Milliseconds computed from the duration in frames, so frameRate must already be set.
  animation->duration = readDuration(element);
  animation->playTimes = read_int(element, "loop");
  animation->fadeTime = read_float(element, "fadeInTime");
  // Both absence and a no-value word give 1 for scale and 30 for tweenEasing.
  animation->scale = readNumber(element, "scale", 1, 1);
  animation->tweenEasing = readNumber(element, "tweenEasing", 30, 30);
  animation->autoTween = readBoolean(element, "autoTween", true);
  return animation.release();
}

void XMLDataParser::finishAnimation(AnimationData* animation, ArmatureData* armature) {
  const std::vector<uint32_t> timelines = boneTimelines(animation, armature);
  // Each bone that no timeline names is listed once in hideTimelineNameMap, even when several
  // bones share that name.
  std::unordered_set<std::string_view> hidden;
  for (size_t i = 0; i < armature->boneDataList.size(); ++i) {
    if (timelines[i] != name_table::npos) continue;
    const BoneData* bone = armature->boneDataList[i];
    if (hidden.insert(bone->name).second) animation->hideTimelineNameMap.push_back(bone->name);
  }
  transformAnimationData(animation, armature, timelines);
}

// The timeline takes the animation's duration, which setFramePositions uses to stretch its last
// frame.
TransformTimeline* XMLDataParser::parseTransformTimeline(const XMLElement* element, int32_t duration) {
  static constexpr std::string_view names[] = {"name", "scale", "offset"};
  const attributes a(element, names);
  auto timeline = std::make_unique<TransformTimeline>();
  timeline->name = required(element, "name", a[0]);
  timeline->duration = duration;
  timeline->scale = float_of(a[1]);
  timeline->offset = float_of(a[2]);
  // The timeline's playing progress is divided by its scale.
  if (timeline->scale == 0) {
    throw parse_failure("timeline \"" + timeline->name + "\" has no usable scale (absent or 0)");
  }
  // Counted first: one allocation for the list of a timeline's frames.
  size_t count = 0;
  for (const XMLElement* e = element->FirstChildElement("frame"); e; e = e->NextSiblingElement("frame")) ++count;
  timeline->frameList.reserve(count);
  for (const XMLElement* e = element->FirstChildElement("frame"); e; e = e->NextSiblingElement("frame")) {
    timeline->frameList.push_back(parseTransformFrame(e));
  }
  setFramePositions(timeline.get());
  return timeline.release();
}

// The attributes every frame has: duration, action, event and sound.
void XMLDataParser::parseFrameCommon(const XMLElement* element, const char* const* values, Frame* frame) {
  // values must list duration, action, event and sound first, as the name lists of both frame
  // readers do.
  frame->duration = durationOf(element, values[0]);
  if (values[1]) frame->action = values[1];
  if (values[2]) frame->event = values[2];
  if (values[3]) frame->sound = values[3];
}

Frame* XMLDataParser::parseMainFrame(const XMLElement* element) {
  static constexpr std::string_view names[] = {"duration", "action", "event", "sound"};
  const attributes a(element, names);
  auto frame = std::make_unique<Frame>();
  parseFrameCommon(element, a.values, frame.get());
  return frame.release();
}

TransformFrame* XMLDataParser::parseTransformFrame(const XMLElement* element) {
  static constexpr std::string_view names[] = {"duration",     "action", "event",     "sound",    "hide",
                                               "tweenEasing",  "tweenRotate", "tweenScale", "displayIndex",
                                               "z",            "scXOffset",   "scYOffset"};
  const attributes a(element, names);
  auto frame = std::make_unique<TransformFrame>();
  parseFrameCommon(element, a.values, frame.get());
  // The frame is visible unless hide says otherwise, so an absent hide leaves it visible.
  frame->visible = !booleanOf(a[4], false);
  // Absence gives 10 and a no-value word gives 20.
  frame->tweenEasing = numberOf(a[5], 10, 20);
  // The turns the skews take on the way to the next frame; transformAnimationData adds whole turns
  // based on it.
  frame->tweenRotate = int_of(a[6]);
  frame->tweenScale = booleanOf(a[7], true);
  frame->displayIndex = int_of(a[8]);
  frame->zOrder = numberOf(a[9], 0, 0);
  if (const XMLElement* t = element->FirstChildElement("transform")) parseTransform(t, frame->global, &frame->pivot);
  frame->transform = frame->global;
  frame->scaleOffset.x = numberOf(a[10], 0, 0);
  frame->scaleOffset.y = numberOf(a[11], 0, 0);
  if (const XMLElement* c = element->FirstChildElement("colorTransform")) {
    auto* color = new ColorTransform();
    color->alphaOffset = read_int(c, "aO");
    color->redOffset = read_int(c, "rO");
    color->greenOffset = read_int(c, "gO");
    color->blueOffset = read_int(c, "bO");
    // Multipliers are given in percent: aM='50' gives 0.5, and an absent one gives 0.
    color->alphaMultiplier = read_float(c, "aM") * 0.01f;
    color->redMultiplier = read_float(c, "rM") * 0.01f;
    color->greenMultiplier = read_float(c, "gM") * 0.01f;
    color->blueMultiplier = read_float(c, "bM") * 0.01f;
    frame->color = color;
  }
  return frame.release();
}

// Each position is the sum of the durations before it, so durations 100, 200 and 300 give
// positions 0, 100 and 300. The last frame then spans to the timeline's end: with a duration of
// 500 it gets 200.
void XMLDataParser::setFramePositions(Timeline* timeline) {
  if (timeline->frameList.empty()) return;
  int64_t position = 0;
  for (Frame* frame : timeline->frameList) {
    // Checked before storing, so each stored position is at most kMaxMilliseconds. The 64-bit sum
    // cannot overflow, because each duration is at most that too.
    if (position > kMaxMilliseconds) throw parse_failure("the frames of a timeline run out of range");
    frame->position = static_cast<int32_t>(position);
    position += frame->duration;
  }
  Frame* last = timeline->frameList.back();
  last->duration = timeline->duration - last->position;
}

// ---- conversions -----------------------------------------------------------------------

std::vector<uint32_t> XMLDataParser::boneTimelines(const AnimationData* animation, const ArmatureData* armature) {
  const auto& list = animation->timelineList;
  name_table index;
  index.reset(list.size());
  auto name_of = [&list](uint32_t i) -> std::string_view { return list[i]->name; };
  // First match, as the animation's own lookup by name.
  for (size_t i = 0; i < list.size(); ++i) index.try_emplace(list[i]->name, static_cast<uint32_t>(i), name_of);
  // One index per bone of the armature, npos for a bone that no timeline names. With no timelines
  // the search is skipped and every entry is npos.
  std::vector<uint32_t> timelines(armature->boneDataList.size(), name_table::npos);
  if (list.empty()) return timelines;
  for (size_t i = 0; i < timelines.size(); ++i) timelines[i] = index.find(armature->boneDataList[i]->name, name_of);
  return timelines;
}

// Rewrites t, given in the same space as p, into p's space: the offset from p is turned back by
// p's skews, and the skews are made relative to p's. p's scales are not applied. Example: with p
// at (10, 0) and both skews a quarter turn, t at (10, 5) becomes (5, 0).
void toParentSpace(Transform& t, const Transform& p) {
  double sxd = std::sin(static_cast<double>(p.skewX)), cxd = std::cos(static_cast<double>(p.skewX));
  double syd = std::sin(static_cast<double>(p.skewY)), cyd = std::cos(static_cast<double>(p.skewY));
  float sx = static_cast<float>(sxd), cx = static_cast<float>(cxd);
  float sy = static_cast<float>(syd), cy = static_cast<float>(cyd);
  float k = 1.0f / (cy * cx + sy * sx);
  float dx = t.x - p.x, dy = t.y - p.y;
  t.x = k * (cx * dx + sx * dy);
  t.y = k * (cy * dy - sy * dx);
  t.skewX = normalizeRotation(t.skewX - p.skewX);
  t.skewY = normalizeRotation(t.skewY - p.skewY);
}

// Finds the frame whose span [position, position + duration) holds position. An exact frame start
// or the last frame gives that frame's own values; otherwise the values are blended toward the
// next frame, with easing unless tweenEasing is 10, 0 or 20. A position that no frame holds gives
// a default Transform with scales of 1. converted picks frame->transform over frame->global.
Transform timelineTransformAt(const TransformTimeline* timeline, int32_t position, bool converted) {
  Transform result;
  result.scaleX = 1;
  result.scaleY = 1;
  const auto& frames = timeline->frameList;
  for (size_t i = 0; i < frames.size(); ++i) {
    auto* frame = static_cast<const TransformFrame*>(frames[i]);
    if (!(frame->position <= position && position < frame->position + frame->duration)) continue;
    const Transform& from = converted ? frame->transform : frame->global;
    if (position == frame->position || i + 1 == frames.size()) return from;
    // For a frame at 0 lasting 100 with x 0, followed by a frame with x 10, position 25 gives
    // progress 0.25 and x 2.5 before easing.
    float progress = static_cast<float>(position - frame->position) / static_cast<float>(frame->duration);
    if (frame->tweenEasing != 10 && frame->tweenEasing != 0 && frame->tweenEasing != 20) {
      progress = getEaseValue(progress, frame->tweenEasing);
    }
    auto* next = static_cast<const TransformFrame*>(frames[i + 1]);
    const Transform& to = converted ? next->transform : next->global;
    result.x = from.x + (to.x - from.x) * progress;
    result.y = from.y + (to.y - from.y) * progress;
    result.scaleX = from.scaleX + (to.scaleX - from.scaleX) * progress;
    result.scaleY = from.scaleY + (to.scaleY - from.scaleY) * progress;
    result.skewX = normalizeRotation(from.skewX + (to.skewX - from.skewX) * progress);
    result.skewY = normalizeRotation(from.skewY + (to.skewY - from.skewY) * progress);
    return result;
  }
  return result;
}

void XMLDataParser::transformArmatureData(ArmatureData* armature, const std::vector<size_t>& parents) {
  auto& bones = armature->boneDataList;
  // Only globals are read, so the order of the bones does not change the result. Bones without a
  // parent keep the copy of global made in parseBoneData.
  for (size_t i = bones.size(); i-- > 0;) {
    if (parents[i] == ArmatureData::noBone) continue;
    BoneData* bone = bones[i];
    bone->transform = bone->global;
    toParentSpace(bone->transform, bones[parents[i]]->global);
  }
}

// When a timeline about to be rewritten had its converted values read in this epoch, a new epoch
// starts and every stored sum becomes stale. A timeline not read since the epoch began leaves the
// memo as it is.
void XMLDataParser::chain_memo::writing(uint32_t timeline) {
  if (read[timeline] != epoch) return;
  ++epoch;
}

// Sums stored in an earlier epoch count as absent.
const Transform* XMLDataParser::chain_memo::find(uint64_t key) const {
  const uint32_t at = positions.find(key);
  if (at == key_table::npos || values[at].second != epoch) return nullptr;
  return &values[at].first;
}

// A key seen before has its slot overwritten with the new value and epoch; a new key appends one
// slot.
void XMLDataParser::chain_memo::store(uint64_t key, const Transform& value) {
  uint32_t& at = positions[key];
  if (at == key_table::npos) {
    at = static_cast<uint32_t>(values.size());
    values.emplace_back(value, epoch);
  } else {
    values[at] = {value, epoch};
  }
}

// Gives the frame's global values in the space of its bone's parent at the frame's position. With
// no parent, or a parent without a timeline, the global values stand as they are. Otherwise the
// parent's whole animated chain is summed, from the farthest animated ancestor's interpolated
// globals down through each nearer ancestor's local values, and toParentSpace undoes that sum.
// Sums are memoised per bone and position.
Transform XMLDataParser::parentRelative(const bone_links& links, size_t boneIndex, const TransformFrame* frame,
                                        chain_memo& memo) {
  const std::vector<BoneData*>& bones = *links.bones;
  const size_t parent = links.parents[boneIndex];
  if (parent == ArmatureData::noBone || links.timelines[parent] == name_table::npos) return frame->global;
  const int32_t position = frame->position;
  auto key = [position](size_t bone) {
    // The bone index fills the high 32 bits and the position the low ones, so bone 3 at 250 ms
    // gives 3 << 32 | 250.
    return (static_cast<uint64_t>(bone) << 32) | static_cast<uint32_t>(position);
  };
  auto timeline_of = [&links](size_t bone) { return links.animation->timelineList[links.timelines[bone]]; };

  // Up from the parent while the ancestors are animated, to the farthest
  // one or to one whose sum at this position is known.
  std::vector<size_t>& walk = memo.walk;
  walk.clear();
  Transform acc;
  bool known = false;
  for (size_t b = parent;;) {
    if (const Transform* found = memo.find(key(b))) {
      acc = *found;
      known = true;
      break;
    }
    walk.push_back(b);
    const size_t up = links.parents[b];
    // Bounded by the bone count: cycles were refused before.
    if (up == ArmatureData::noBone || walk.size() >= bones.size() || links.timelines[up] == name_table::npos) break;
    b = up;
  }
  // next counts the ancestors still to be added on the way down.
  size_t next = walk.size();
  if (!known) {
    // The farthest animated ancestor gives its global values.
    --next;
    acc = timelineTransformAt(timeline_of(walk[next]), position, false);
    // Stored so that later chains through this ancestor at this position start here.
    memo.store(key(walk[next]), acc);
  }
  // Down again: each nearer ancestor adds its converted values.
  while (next-- > 0) {
    const TransformTimeline* ti = timeline_of(walk[next]);
    const BoneData* pi = bones[walk[next]];
    // Marked as read in this epoch, so a later rewrite of this timeline discards the sums built
    // from it.
    memo.read[links.timelines[walk[next]]] = memo.epoch;
    Transform l = timelineTransformAt(ti, position, true);
    // A converted frame holds its local values less the bone's transform and the timeline's
    // origin; adding both back gives the ancestor's local position.
    float ox = l.x + ti->originTransform.x + pi->transform.x;
    float oy = l.y + ti->originTransform.y + pi->transform.y;
    float sin_x = static_cast<float>(std::sin(static_cast<double>(acc.skewX)));
    float cos_x = static_cast<float>(std::cos(static_cast<double>(acc.skewX)));
    float sin_y = static_cast<float>(std::sin(static_cast<double>(acc.skewY)));
    float cos_y = static_cast<float>(std::cos(static_cast<double>(acc.skewY)));
    // The local offset is turned by the summed skews with the same matrix that toParentSpace
    // inverts.
    acc.x = acc.x + cos_y * ox - sin_x * oy;
    acc.y = acc.y + sin_y * ox + cos_x * oy;
    acc.skewX += l.skewX + ti->originTransform.skewX + pi->transform.skewX;
    acc.skewY += l.skewY + ti->originTransform.skewY + pi->transform.skewY;
    // Scales are replaced rather than combined, so the nearest ancestor's scales stand.
    acc.scaleX = l.scaleX + ti->originTransform.scaleX + pi->transform.scaleX;
    acc.scaleY = l.scaleY + ti->originTransform.scaleY + pi->transform.scaleY;
    memo.store(key(walk[next]), acc);
  }
  Transform result = frame->global;
  toParentSpace(result, acc);
  return result;
}

// Rewrites the frames of each animated bone: parent-relative globals, less the bone's transform,
// less the first frame's values (the timeline origin), with the skews then adjusted for
// tweenRotate. zOrder and pivot are shifted only on a timeline's first conversion, which
// transformed records.
void XMLDataParser::transformAnimationData(AnimationData* animation, ArmatureData* armature,
                                           const std::vector<uint32_t>& timelines) {
  SkinData* skin = armature->getSkinData("");
  const std::vector<size_t> parents = armature->parentIndexes();
  const bone_links links{&armature->boneDataList, parents, timelines, animation};
  // The first slot of the first skin on each bone.
  name_table slots;
  // The slots are indexed by the name of their parent bone.
  auto slot_parent = [skin](uint32_t i) -> std::string_view { return skin->slotDataList[i]->parent; };
  if (skin) {
    slots.reset(skin->slotDataList.size());
    for (size_t i = 0; i < skin->slotDataList.size(); ++i) {
      slots.try_emplace(skin->slotDataList[i]->parent, static_cast<uint32_t>(i), slot_parent);
    }
  }
  chain_memo memo;
  // The epoch in which each timeline's converted values were last read.
  memo.read.assign(animation->timelineList.size(), static_cast<uint64_t>(-1));
  // An entry per animated ancestor and frame position: about one per
  // frame. Room that is not used is never touched.
  size_t frames = 0;
  for (const TransformTimeline* timeline : animation->timelineList) frames += timeline->frameList.size();
  memo.values.reserve(frames);
  memo.positions.reserve(frames);
  for (size_t index = 0; index < armature->boneDataList.size(); ++index) {
    const BoneData* bone = armature->boneDataList[index];
    if (timelines[index] == name_table::npos) continue;
    TransformTimeline* timeline = animation->timelineList[timelines[index]];
    const SlotData* slot = nullptr;
    // A bone that no slot sits on uses the skin's last slot.
    if (skin && !skin->slotDataList.empty()) {
      const uint32_t on_bone = slots.find(bone->name, slot_parent);
      slot = on_bone != name_table::npos ? skin->slotDataList[on_bone] : skin->slotDataList.back();
    }
    TransformFrame* prev = nullptr;
    for (Frame* f : timeline->frameList) {
      auto* frame = static_cast<TransformFrame*>(f);
      const Transform relative = parentRelative(links, index, frame, memo);
      // Bones sharing a name share their timeline: converting it again
      // changes values that chain sums were made of.
      memo.writing(timelines[index]);
      frame->transform = relative;
      Transform& t = frame->transform;
      t.x -= bone->transform.x;
      t.y -= bone->transform.y;
      t.skewX -= bone->transform.skewX;
      t.skewY -= bone->transform.skewY;
      t.scaleX -= bone->transform.scaleX;
      t.scaleY -= bone->transform.scaleY;
      // zOrder becomes relative to the slot's z, once per timeline.
      if (!timeline->transformed && slot) frame->zOrder -= slot->zOrder;
      // The first frame sets the origin, so after the subtraction below it holds zeros, with its
      // skews taken modulo a turn.
      if (!prev) {
        timeline->originTransform = t;
        timeline->originTransform.skewX = normalizeRotation(t.skewX);
        timeline->originTransform.skewY = normalizeRotation(t.skewY);
        timeline->originPivot = frame->pivot;
      }
      const Transform& origin = timeline->originTransform;
      t.x -= origin.x;
      t.y -= origin.y;
      t.skewX = normalizeRotation(t.skewX - origin.skewX);
      t.skewY = normalizeRotation(t.skewY - origin.skewY);
      t.scaleX -= origin.scaleX;
      t.scaleY -= origin.scaleY;
      if (!timeline->transformed) {
        frame->pivot.x -= timeline->originPivot.x;
        frame->pivot.y -= timeline->originPivot.y;
      }
      if (prev) {
        const int32_t r = prev->tweenRotate;
        const Transform& p = prev->transform;
        // The direction test uses skewX alone, for both skews.
        float d = t.skewX - p.skewX;
        // With no turns, each skew moves the short way from the previous frame's skew.
        if (r == 0) {
          t.skewX = p.skewX + normalizeRotation(t.skewX - p.skewX);
          t.skewY = p.skewY + normalizeRotation(t.skewY - p.skewY);
        } else if (r > 0) {
          // With positive turns the skews must not fall, so a drop gains a whole turn, and each
          // turn beyond the first adds another. tweenRotate 2 with skews going from 0 to -1.5708
          // gives 4.7124 plus 6.2832, which is 10.9956.
          if (d < 0) {
            t.skewX += kTwoPi;
            t.skewY += kTwoPi;
          }
          if (r >= 2) {
            float turns = static_cast<float>(r - 1) * kTwoPi;
            t.skewX += turns;
            t.skewY += turns;
          }
        } else {
          // Negative turns mirror this: a rise loses a whole turn, and each turn beyond the first
          // takes away one more, so -1 subtracts nothing further.
          if (d > 0) {
            t.skewX -= kTwoPi;
            t.skewY -= kTwoPi;
          }
          float turns = static_cast<float>(r + 1) * kTwoPi;
          t.skewX += turns;
          t.skewY += turns;
        }
      }
      prev = frame;
    }
    // Later bones sharing this name redo the transform from global but must not shift zOrder and
    // pivot again.
    timeline->transformed = true;
  }
}

}  // namespace dragonBones
