#include "world/render_debug.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

#include "foundation/fcounter.h"
#include "foundation/math.h"
#include "foundation/scripting/script_server.h"
#include "world/sprite.h"
#include "world/text.h"
#include "world/world.h"

namespace zelko::debug {

namespace {

bool g_on = false;
// The nodes outlive static destruction order questions: the holders are
// never destroyed, the world's end releases what they hold.
pPtr<world::pText>& g_text_node = *new pPtr<world::pText>();
pPtr<world::pObject>& g_panel = *new pPtr<world::pObject>();
world::pWorld* g_owner = nullptr;
char g_text[1024] = "";
bool g_ready = false;
int64_t g_last_refresh = 0;
uint32_t g_last_frame = 0;
int32_t g_fps = 0;
step_counters g_counts = {0, 0, 0, 0, 0};

void bump(int32_t& c) {
  if (c < INT32_MAX) ++c;
}

const char* g_character_type = nullptr;
const char* g_window_type = nullptr;

long live_count(const char* type_name) {
  fcounter::stat* s = fcounter::lookup(type_name, 0);
  return s ? static_cast<long>(s->cur.load()) : 0;
}

// Reads "Key:   value kB" lines of a /proc file into kB values.
long proc_kb(const std::string& text, const char* key) {
  std::istringstream in(text);
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') {
      return std::strtol(line.c_str() + n + 1, nullptr, 10);
    }
  }
  return -1;
}

std::string slurp(const char* path) {
  std::ifstream f(path);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

void toggleDebug(bool on) {
  g_on = on;
  if (g_text_node) g_text_node->show(on);
  if (g_panel) g_panel->show(on);
}

bool getDebugFlag() { return g_on; }

void count_character() { bump(g_counts.chars); }
void count_sprite() { bump(g_counts.sprites); }
void count_picture() { bump(g_counts.pictures); }
void count_node_update() { bump(g_counts.updates); }
void count_node_render() { bump(g_counts.renders); }
step_counters counters() { return g_counts; }
void setCounters(const step_counters& c) { g_counts = c; }

const char* overlayText() { return g_text; }
bool textReady() { return g_ready; }
world::pObject* overlayTextNode() { return g_text_node.get(); }
world::pObject* overlayPanel() { return g_panel.get(); }
void resetRefreshClock(int64_t tick) { g_last_refresh = tick; }

void createOverlay(world::pWorld* world) {
  world::pObject* ui = world->getUIRoot();
  pPtr<world::pText> text(new world::pText());
  text->show(g_on);
  text->setParent(ui);
  text->setZ(-10000);
  text->setColor(0xFFFFFFFF);
  text->setFont("Heiti", 18, 0);
  text->setAlignX(1);
  text->setAlignY(1);
  pPtr<world::pObject> panel(new world::pObject());
  panel->setColor(0x77000000);
  panel->setSize(600, 100);
  panel->setParent(ui);
  panel->setZ(-9999);
  panel->enableEvent(false);
  panel->show(g_on);
  g_text_node = text;
  g_panel = panel;
  g_owner = world;
  g_last_refresh = get_current_tick();
}

void destroyOverlay(world::pWorld* world) {
  if (world != g_owner) return;
  if (g_text_node) g_text_node->setParent(nullptr);
  if (g_panel) g_panel->setParent(nullptr);
  g_text_node = nullptr;
  g_panel = nullptr;
  g_owner = nullptr;
}

std::string build_text(const statistics& s) {
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "fps:%d char:%d spt:%d pic:%d \nSystem:used(%dM) free(%dM) total(%dM) cpu(%.1f%%)\n"
                "Memory:self(%dM) tex(%dM) mesh(%.1fM)\n%s\nCount: obj[%ld] win[%ld] spt[%ld] char[%ld]\n",
                s.fps, s.chars, s.sprites, s.pictures, s.used_mb, s.free_mb, s.total_mb, s.cpu, s.self_mb,
                s.texture_mb, s.picture_mb, s.script_memory.c_str(), s.objects, s.windows, s.sprite_nodes,
                s.characters);
  return buf;
}

void read_memory(statistics* s) {
  std::string mem = slurp("/proc/meminfo");
  long active = proc_kb(mem, "Active"), inactive = proc_kb(mem, "Inactive");
  long wired = proc_kb(mem, "Unevictable"), free_kb = proc_kb(mem, "MemFree");
  if (active >= 0 && inactive >= 0 && wired >= 0) s->used_mb = static_cast<int32_t>((active + inactive + wired) >> 10);
  if (free_kb >= 0) s->free_mb = static_cast<int32_t>(free_kb >> 10);
  if (s->used_mb >= 0 && s->free_mb >= 0) s->total_mb = s->used_mb + s->free_mb;
  long rss = proc_kb(slurp("/proc/self/status"), "VmRSS");
  s->self_mb = rss >= 0 ? static_cast<int32_t>(rss >> 10) : 0;
}

float cpu_usage() {
  static long long last_cpu = -1;
  static double last_wall = 0;
  std::string stat = slurp("/proc/self/stat");
  // The fields after the command name (which may hold spaces) start after ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0, start = 0;
  for (int i = 3; i <= 22 && in >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
    if (i == 22) start = std::atoll(field.c_str());
  }
  long hz = sysconf(_SC_CLK_TCK);
  std::string up = slurp("/proc/uptime");
  if (hz <= 0 || up.empty()) return -1;
  double uptime = std::atof(up.c_str());
  long long cpu = utime + stime;
  double wall = uptime;
  double cpu_s, wall_s;
  if (last_cpu < 0) {
    cpu_s = static_cast<double>(cpu) / hz;
    wall_s = uptime - static_cast<double>(start) / hz;
  } else {
    cpu_s = static_cast<double>(cpu - last_cpu) / hz;
    wall_s = wall - last_wall;
  }
  last_cpu = cpu;
  last_wall = wall;
  if (wall_s <= 0) return 0;
  return static_cast<float>(cpu_s / wall_s * 100.0);
}

void updateOverlay(uint32_t frame, script::pScriptServer* scripts) {
  if (!g_on) return;
  int64_t now = get_current_tick();
  if (now - g_last_refresh > 10000) {
    g_last_refresh += 10000;
    g_fps = static_cast<int32_t>(frame - g_last_frame);
    g_last_frame = frame;
    statistics s;
    s.fps = g_fps;
    s.chars = g_counts.chars;
    s.sprites = g_counts.sprites;
    s.pictures = g_counts.pictures;
    read_memory(&s);
    s.cpu = cpu_usage();
    if (world::pWorld* w = world::pWorld::instance()) {
      s.texture_mb = w->textureCache().getUsedSize() >> 20;
      s.picture_mb = static_cast<float>(w->pictureCache().getUsedSize()) / 1024 / 1024;
    }
    if (scripts) s.script_memory = scripts->get_memory_info();
    s.objects = live_count(typeid(world::pObject).name());
    s.windows = g_window_type ? live_count(g_window_type) : 0;
    s.sprite_nodes = live_count(typeid(world::pSprite).name());
    s.characters = g_character_type ? live_count(g_character_type) : 0;
    std::string text = build_text(s);
    std::snprintf(g_text, sizeof g_text, "%s", text.c_str());
    g_ready = true;
  }
  g_counts = {0, 0, 0, 0, 0};
}

void setCharacterTypeName(const char* type_name) { g_character_type = type_name; }
void setWindowTypeName(const char* type_name) { g_window_type = type_name; }

void refreshOverlay() {
  if (!g_on || !g_ready) return;
  if (g_text_node) g_text_node->setText(g_text);
  g_ready = false;
}

}  // namespace zelko::debug
