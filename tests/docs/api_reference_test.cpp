// The script API reference under docs/api/ is made from what the engine
// publishes: a script server gets every registration, as the application's
// init gives them, and the listing it keeps of them (the same one the API
// listing test compares with tests/api/) is laid out page by page, each entry
// with its description from docs/api/descriptions.txt, written by hand.
//
// The test fails when a page differs from what the engine publishes now, when
// an entry has no description, and when a description names nothing the
// engine publishes. After a deliberate change of the API:
//   cd build && ZELKO_UPDATE_API_DOCS=1 ctest -R api_reference
// writes the pages again and adds an empty description line for every new
// entry to descriptions.txt; fill them in and run the test again.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cctype>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"

namespace zelko::test {
namespace {

std::string api_dir() { return std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/docs/api"; }

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// "zelko::world::pObject" -> "zelko.world.pObject": the name scripts use.
std::string script_name(std::string n) {
  for (size_t p; (p = n.find("::")) != std::string::npos;) n.replace(p, 2, ".");
  return n;
}

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// A C type of the listing as scripts see it.
std::string kind_of(std::string t) {
  t = trim(t);
  if (t == "bool") return "boolean";
  if (t == "float" || t == "double") return "number";
  if (t == "const char*" || t == "char*" || t == "std::string" || t == "const char* counted") return "text";
  if (t == "void* kept" || t == "const void* kept") return "value";
  if (t == "void*" || t == "const void*") return "data";
  static const std::set<std::string> integers = {"char", "unsigned char", "short", "unsigned short", "int",
                                                 "unsigned int", "long", "unsigned long", "long long",
                                                 "unsigned long long"};
  if (integers.count(t)) return "integer";
  if (t.rfind("const ", 0) == 0) t = t.substr(6);
  if (t.rfind("pPtr<", 0) == 0 && t.back() == '>') t = t.substr(5, t.size() - 6);
  if (!t.empty() && t.back() == '*') t.pop_back();
  return "`" + script_name(trim(t)) + "`";
}

// "(float, int) -> bool" -> "number, integer → boolean".
std::string signature_of(const std::string& sig, bool owned) {
  size_t open = sig.find('('), close = sig.rfind(')');
  std::string args = sig.substr(open + 1, close - open - 1), out;
  std::stringstream in(args);
  for (std::string a; std::getline(in, a, ',');) out += (out.empty() ? "" : ", ") + kind_of(a);
  if (out.empty()) out = "none";
  size_t arrow = sig.find("-> ", close);
  if (arrow != std::string::npos) out += " → " + kind_of(sig.substr(arrow + 3)) + (owned ? " (owned)" : "");
  return out;
}

struct member {
  std::string kind;  // "method", "static", "property"
  std::string name;
  std::string shape;
  std::string key;
};

struct constant {
  std::string name, value, enum_name, key;
};

struct section {
  std::string owner;  // C++ name; empty for the global table
  bool is_class = false;
  std::string base;
  bool ctor = false, dtor = false;
  std::vector<member> members;
  std::vector<constant> constants;
};

std::string owner_key(const std::string& owner) { return owner.empty() ? "global" : owner; }

// The page an owner's section goes on.
std::string page_of(const std::string& owner) {
  if (owner.empty()) return "globals";
  if (owner.rfind("zelko::world", 0) == 0) return "zelko.world";
  if (owner.rfind("zelko::gui", 0) == 0) return "zelko.gui";
  if (owner.rfind("zelko::physics", 0) == 0 || owner.rfind("b2", 0) == 0) return "physics";
  if (owner.rfind("zelko", 0) == 0) return "zelko";
  return "os";
}

const std::vector<std::pair<std::string, std::string>>& page_titles() {
  static const std::vector<std::pair<std::string, std::string>> t = {
      {"globals", "Global functions and constants"},
      {"zelko", "zelko: foundation, files, network, sound, system"},
      {"zelko.world", "zelko.world: the window, the world and its nodes"},
      {"zelko.gui", "zelko.gui: widgets"},
      {"physics", "Physics: Box2D worlds, bodies, shapes and joints"},
      {"os", "os and std.string"},
  };
  return t;
}

// The sections in the order the engine registers them.
std::vector<section> sections_of(const std::string& listing) {
  std::vector<section> out;
  std::map<std::string, size_t> index;
  auto at = [&](const std::string& owner) -> section& {
    auto it = index.find(owner);
    if (it != index.end()) return out[it->second];
    index[owner] = out.size();
    out.push_back(section{});
    out.back().owner = owner;
    return out.back();
  };
  std::stringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.substr(word.size() + 1);
    if (word == "class") {
      section& s = at(rest.substr(0, rest.find(" : ")));
      s.is_class = true;
      std::string base = rest.substr(rest.find(" : ") + 3);
      s.base = base == "NULL" ? "" : base;
    } else if (word == "ctor") {
      at(rest).ctor = true;
    } else if (word == "dtor") {
      at(rest).dtor = true;
    } else if (word == "constant") {
      std::stringstream parts(rest);
      constant c;
      parts >> c.name >> c.value >> c.enum_name;
      size_t colon = c.name.rfind("::");
      std::string owner = colon == std::string::npos ? "" : c.name.substr(0, colon);
      c.key = "constant " + c.name;
      at(owner).constants.push_back(c);
    } else {
      // property Owner.name TYPE [scriptable] | method/virtual/static [Owner.]name(args) [-> R] [owned]
      bool property = word == "property";
      std::string head = property ? rest.substr(0, rest.find(' ')) : rest.substr(0, rest.find('('));
      size_t dot = head.rfind('.');
      std::string owner = dot == std::string::npos ? "" : head.substr(0, dot);
      member m;
      m.name = head.substr(dot == std::string::npos ? 0 : dot + 1);
      m.key = "member " + owner_key(owner) + "." + m.name;
      if (property) {
        std::string type = rest.substr(head.size() + 1);
        bool scriptable = type.size() > 11 && type.substr(type.size() - 11) == " scriptable";
        if (scriptable) type = type.substr(0, type.size() - 11);
        m.kind = "property";
        m.shape = kind_of(type) + ", read and write";
      } else {
        bool owned = rest.size() > 6 && rest.substr(rest.size() - 6) == " owned";
        std::string sig = rest.substr(head.size(), rest.size() - head.size() - (owned ? 6 : 0));
        m.kind = word == "static" ? (owner.empty() || !at(owner).is_class ? "function" : "static") : "method";
        m.shape = signature_of(sig, owned);
      }
      at(owner).members.push_back(m);
    }
  }
  return out;
}

// descriptions.txt: "KEY = text" lines; "#" lines and blank lines are notes.
// Keys: "class X", "member X.name", "constant NAME", "callback X.name(args)",
// X being the C++ name of a class or table ("global" for the global table).
struct descriptions {
  std::map<std::string, std::string> text;
  std::vector<std::string> order;  // as written, for the callbacks
  std::vector<std::string> lines;
};

descriptions read_descriptions() {
  descriptions d;
  std::stringstream in(read_file(api_dir() + "/descriptions.txt"));
  for (std::string line; std::getline(in, line);) {
    d.lines.push_back(line);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find(" =");
    std::string key = trim(line.substr(0, eq));
    d.text[key] = eq == std::string::npos ? "" : trim(line.substr(eq + 2));
    d.order.push_back(key);
  }
  return d;
}

// The anchor a Markdown viewer gives a heading: lower case, spaces as "-",
// other punctuation dropped.
std::string anchor(const std::string& heading) {
  std::string out;
  for (char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c == ' ') {
      out += '-';
    }
  }
  return out;
}

std::string cell(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

struct rendering {
  std::map<std::string, std::string> pages;  // file name -> text
  std::vector<std::string> keys;             // every key the pages need, in order
};

rendering render(const std::vector<section>& sections, const descriptions& d) {
  rendering r;
  auto say = [&](const std::string& key) {
    r.keys.push_back(key);
    auto it = d.text.find(key);
    return it == d.text.end() ? std::string() : cell(it->second);
  };
  std::map<std::string, std::string> body;
  std::map<std::string, std::string> index;
  for (const section& s : sections) {
    std::string page = page_of(s.owner);
    std::string name = s.owner.empty() ? "global table" : script_name(s.owner);
    std::string about = say("class " + owner_key(s.owner));
    std::string& b = body[page];
    b += "\n## " + name + "\n\n";
    if (s.is_class) {
      b += "Base: " + (s.base.empty() ? std::string("none") : "`" + script_name(s.base) + "`") + ". ";
      b += s.ctor ? "Constructor: `" + script_name(s.owner) + "()`." : std::string("No constructor.");
      if (s.dtor) b += " Scripts own what they make: the object goes with its script value.";
      b += "\n\n";
    }
    b += about + "\n";
    index[page] += "- [" + name + "](" + page + ".md#" + anchor(name) + "): " + about + "\n";
    if (!s.members.empty()) {
      b += "\n| name | kind | arguments → result | what it does |\n|---|---|---|---|\n";
      for (const member& m : s.members)
        b += "| `" + m.name + "` | " + m.kind + " | " + m.shape + " | " + say(m.key) + " |\n";
    }
    std::string prefix = "callback " + owner_key(s.owner) + ".";
    std::string callbacks;
    for (const std::string& key : d.order) {
      if (key.rfind(prefix, 0) != 0) continue;
      callbacks += "| `" + key.substr(prefix.size()) + "` | " + say(key) + " |\n";
    }
    if (!callbacks.empty())
      b += "\nCallbacks: the engine calls these methods of a script's instance when its class defines them.\n\n"
           "| callback | when and why |\n|---|---|\n" + callbacks;
    if (!s.constants.empty()) {
      b += "\n| constant | value | what it means |\n|---|---|---|\n";
      for (const constant& c : s.constants)
        b += "| `" + script_name(c.name) + "` | " + c.value + " | " + say(c.key) + " |\n";
    }
  }
  std::string readme = read_file(api_dir() + "/README.head.md");
  for (const auto& [page, title] : page_titles()) {
    if (!body.count(page)) continue;
    r.pages[page + ".md"] = "<!-- Made by tests/docs/api_reference_test.cpp from the published API and "
                            "descriptions.txt: edit those, not this page. -->\n# " + title + "\n" + body[page];
    readme += "\n## [" + title + "](" + page + ".md)\n\n" + index[page];
  }
  r.pages["README.md"] = readme;
  return r;
}

std::string published_listing(lua_session& s) {
  script::register_all(s.server.get());
  std::string all;
  for (const auto& [slot, text] : s.server->journal()) all += text;
  return all;
}

class api_reference : public lua_fixture {};

TEST_F(api_reference, pages_list_what_the_engine_publishes_each_with_its_description) {
  std::vector<section> sections = sections_of(published_listing(*this));
  ASSERT_GT(sections.size(), 50u);
  descriptions d = read_descriptions();
  rendering r = render(sections, d);

  if (std::getenv("ZELKO_UPDATE_API_DOCS")) {
    for (const auto& [file, text] : r.pages) std::ofstream(api_dir() + "/" + file, std::ios::binary) << text;
    std::ofstream out(api_dir() + "/descriptions.txt", std::ios::app);
    for (const std::string& key : r.keys)
      if (!d.text.count(key)) out << key << " =\n";
  }

  for (const auto& [file, text] : r.pages) {
    EXPECT_EQ(read_file(api_dir() + "/" + file), text)
        << "docs/api/" << file << " differs from the published API (ZELKO_UPDATE_API_DOCS=1 writes it again)";
  }
  std::set<std::string> needed(r.keys.begin(), r.keys.end());
  for (const std::string& key : needed) {
    auto it = d.text.find(key);
    EXPECT_TRUE(it != d.text.end() && !it->second.empty()) << "no description for " << key;
  }
  for (const auto& [key, text] : d.text) {
    EXPECT_TRUE(needed.count(key) || key.rfind("callback ", 0) == 0)
        << "descriptions.txt describes " << key << ", which the engine does not publish";
  }
}

// A documented callback is a name the engine calls: it appears as a quoted
// script-method name in the engine's sources (a log line's tag of that name
// does not count).
TEST(api_reference_callbacks, every_documented_callback_is_called_by_the_engine) {
  std::string sources;
  std::vector<std::string> dirs = {"/engine", "/app"};
  for (size_t i = 0; i < dirs.size(); ++i) {
    std::string dir = std::string(std::getenv("ZELKO_SOURCE_DIR")) + dirs[i];
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      if (e->d_type == DT_DIR) dirs.push_back(dirs[i] + "/" + n);
      else if (n.size() > 4 && n.substr(n.size() - 4) == ".cpp") sources += read_file(dir + "/" + n);
    }
    closedir(d);
  }
  descriptions d = read_descriptions();
  int count = 0;
  for (const std::string& key : d.order) {
    if (key.rfind("callback ", 0) != 0) continue;
    ++count;
    std::string name = key.substr(key.rfind('.') + 1);
    name = name.substr(0, name.find('('));
    const std::string quoted = "\"" + name + "\"";
    const std::string tag = "log_message(";
    bool called = false;
    for (size_t at = sources.find(quoted); at != std::string::npos && !called; at = sources.find(quoted, at + 1)) {
      called = at < tag.size() || sources.compare(at - tag.size(), tag.size(), tag) != 0;
    }
    EXPECT_TRUE(called) << key << ": no engine source calls " << name;
  }
  EXPECT_GT(count, 20);
}

}  // namespace
}  // namespace zelko::test
