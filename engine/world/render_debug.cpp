/*
 * Holds the debug overlay's one state object and the free functions that reach it. create puts a
 * text node and a translucent panel under the world's interface root. update, called with the
 * frame number, rebuilds the text about once a second from /proc memory and CPU figures, cache
 * sizes, script memory and live instance counts, then clears the per-step counters. refresh copies
 * each built text into the text node once, and destroy detaches the nodes only for the world that
 * made them.
 */
#include "world/render_debug.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

#include "foundation/engine_context.h"
#include "foundation/fcounter.h"
#include "foundation/math.h"
#include "foundation/scripting/script_server.h"
#include "world/context.h"
#include "world/picture.h"
#include "world/render_queue.h"
#include "world/sprite.h"
#include "world/text.h"
#include "world/world.h"

namespace zelko::debug {

namespace {

// Stops at INT32_MAX because update returns before clearing the counters while the overlay is off,
// so the counters keep climbing in the meantime.
void bump(int32_t& c) {
  if (c < INT32_MAX) ++c;
}

// The translucent box under the text: drawn as an interface window draws
// its colour, through a picture the size of the node.
class overlay_panel : public world::pObject {
 public:
  void submitRenderItem(world::pRenderContext* rc) override {
    // A zero colour draws nothing; the picture is made on the first draw and resized on each one,
    // so it follows the node's size.
    if (color == 0) return;
    if (!picture_) picture_ = new world::pPicture();
    picture_->setSize(getWidth(), getHeight());
    picture_->setColor(color);
    // The node itself goes along as the param, which the picture's draw takes as its owner.
    rc->queue->add(static_cast<uint32_t>(rc->base_layer + getRenderLayer()), picture_.get(),
                   static_cast<world::pObject*>(this));
  }

 private:
  pPtr<world::pPicture> picture_;
};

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
    // The key must be followed directly by ':', so "Active" skips "Active(anon):". strtol skips
    // the spaces, so "MemFree:   123456 kB" gives 123456.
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

pDebugOverlay::pDebugOverlay() = default;
pDebugOverlay::~pDebugOverlay() = default;

pDebugOverlay& overlay() {
  // Never destroyed: counters are raised and names set until the process
  // ends, whatever the order of static destruction.
  static pDebugOverlay& the_overlay = *new pDebugOverlay();
  return the_overlay;
}

world::pObject* pDebugOverlay::textNode() const { return text_node_.get(); }

void pDebugOverlay::toggle(bool on) {
  on_ = on;
  if (text_node_) text_node_->show(on);
  if (panel_) panel_->show(on);
}

void pDebugOverlay::create(world::pWorld* world) {
  world::pObject* ui = world->getUIRoot();
  pPtr<world::pText> text(new world::pText());
  // The nodes start shown only if the switch is already on. The refresh clock starts now, so the
  // first text is built about a second later.
  text->show(on_);
  text->setParent(ui);
  text->setZ(-10000);
  text->setColor(0xFFFFFFFF);
  text->setFont(overlay_face, overlay_font_size, 0);
  text->setAlignX(1);
  text->setAlignY(1);
  pPtr<world::pObject> panel(new overlay_panel());
  panel->setColor(0x77000000);
  panel->setSize(600, 100);
  panel->setParent(ui);
  panel->setZ(-9999);
  panel->enableEvent(false);
  panel->show(on_);
  text_node_ = text;
  panel_ = panel;
  owner_ = world;
  last_refresh_ = get_current_tick();
}

void pDebugOverlay::destroy(world::pWorld* world) {
  if (world != owner_) return;
  if (text_node_) text_node_->setParent(nullptr);
  if (panel_) panel_->setParent(nullptr);
  text_node_ = nullptr;
  panel_ = nullptr;
  owner_ = nullptr;
}

void toggleDebug(bool on) { overlay().toggle(on); }
bool getDebugFlag() { return overlay().isOn(); }

void count_character() { bump(overlay().counts().chars); }
void count_sprite() { bump(overlay().counts().sprites); }
void count_picture() { bump(overlay().counts().pictures); }
void count_node_update() { bump(overlay().counts().updates); }
void count_node_render() { bump(overlay().counts().renders); }
step_counters counters() { return overlay().counts(); }
void setCounters(const step_counters& c) { overlay().counts() = c; }

const char* overlayText() { return overlay().text(); }
bool textReady() { return overlay().ready(); }
world::pObject* overlayTextNode() { return overlay().textNode(); }
world::pObject* overlayPanel() { return overlay().panel(); }
void resetRefreshClock(int64_t tick) { overlay().setRefreshTick(tick); }

void createOverlay(world::pWorld* world) { overlay().create(world); }
void destroyOverlay(world::pWorld* world) { overlay().destroy(world); }

std::string build_text(const statistics& s) {
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "fps:%d char:%d spt:%d pic:%d \nSystem:used(%dM) free(%dM) total(%dM) cpu(%.1f%%)\n"
                "Memory:self(%dM) tex(%dM) mesh(%.1fM)\n%s\nCount: obj[%ld] win[%ld] spt[%ld] char[%ld]\n",
                s.fps, s.chars, s.sprites, s.pictures, s.used_mb, s.free_mb, s.total_mb, s.cpu, s.self_mb,
                s.texture_mb, s.picture_mb, s.script_memory.c_str(), s.objects, s.windows, s.sprite_nodes,
                s.characters);
  // snprintf cuts the text at 1023 characters, so a long script memory report is truncated.
  return buf;
}

void read_memory(statistics* s) {
  std::string mem = slurp("/proc/meminfo");
  long active = proc_kb(mem, "Active"), inactive = proc_kb(mem, "Inactive");
  long wired = proc_kb(mem, "Unevictable"), free_kb = proc_kb(mem, "MemFree");
  // kB shifted right by 10 gives whole MB: Active 1,500,000 plus Inactive 500,000 plus Unevictable
  // 48,000 kB is 2,048,000 kB, or 2000 MB. Used needs all three keys.
  if (active >= 0 && inactive >= 0 && wired >= 0) s->used_mb = static_cast<int32_t>((active + inactive + wired) >> 10);
  if (free_kb >= 0) s->free_mb = static_cast<int32_t>(free_kb >> 10);
  // The total is only the sum of the two, and only when both were read.
  if (s->used_mb >= 0 && s->free_mb >= 0) s->total_mb = s->used_mb + s->free_mb;
  long rss = proc_kb(slurp("/proc/self/status"), "VmRSS");
  s->self_mb = rss >= 0 ? static_cast<int32_t>(rss >> 10) : 0;
}

float cpu_usage() { return overlay().cpuUsage(); }

float pDebugOverlay::cpuUsage() {
  std::string stat = slurp("/proc/self/stat");
  // The fields after the command name (which may hold spaces) start after ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Adding 2 skips ") ", so the first field read is field 3 of the stat line. Fields 14 and 15 are
  // user and system time and field 22 is the start time, all in clock ticks.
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
  // On the first call the span starts when the process started. Example: hz 100, 250 ticks of CPU,
  // start at 95000 ticks and uptime 1000 s give 2.5 s over 50 s, which is 5%.
  if (last_cpu_ < 0) {
    cpu_s = static_cast<double>(cpu) / hz;
    wall_s = uptime - static_cast<double>(start) / hz;
  } else {
    cpu_s = static_cast<double>(cpu - last_cpu_) / hz;
    wall_s = wall - last_wall_;
  }
  last_cpu_ = cpu;
  last_wall_ = wall;
  // Two calls within the uptime's resolution give 0 instead of a division by zero.
  if (wall_s <= 0) return 0;
  return static_cast<float>(cpu_s / wall_s * 100.0);
}

void updateOverlay(uint32_t frame, script::pScriptServer* scripts) { overlay().update(frame, scripts); }

void pDebugOverlay::update(uint32_t frame, script::pScriptServer* scripts) {
  if (!on_) return;
  int64_t now = get_current_tick();
  // 10000 ticks of 0.1 ms is one second. The clock moves by whole seconds instead of jumping to
  // now, so builds keep a steady cadence; after a stall, each following call rebuilds once until
  // the clock catches up.
  if (now - last_refresh_ > 10000) {
    last_refresh_ += 10000;
    // Unsigned subtraction gives the frames of the last second even when the frame number wraps.
    fps_ = static_cast<int32_t>(frame - last_frame_);
    last_frame_ = frame;
    statistics s;
    s.fps = fps_;
    s.chars = counts_.chars;
    s.sprites = counts_.sprites;
    s.pictures = counts_.pictures;
    read_memory(&s);
    s.cpu = cpuUsage();
    if (world::pWorld* w = engine_context().world()) {
      // The texture cache size is shifted by 20 bits into whole MB; the picture cache size keeps
      // its fraction.
      s.texture_mb = w->textureCache().getUsedSize() >> 20;
      s.picture_mb = static_cast<float>(w->pictureCache().getUsedSize()) / 1024 / 1024;
    }
    if (scripts) s.script_memory = scripts->get_memory_info();
    s.objects = live_count(typeid(world::pObject).name());
    s.windows = window_type_ ? live_count(window_type_) : 0;
    s.sprite_nodes = live_count(typeid(world::pSprite).name());
    s.characters = character_type_ ? live_count(character_type_) : 0;
    std::string text = build_text(s);
    std::snprintf(text_, sizeof text_, "%s", text.c_str());
    ready_ = true;
  }
  // The counters are cleared on every call while the overlay is on, so a build shows the counts of
  // the step just before it.
  counts_ = {0, 0, 0, 0, 0};
}

void setCharacterTypeName(const char* type_name) { overlay().setCharacterType(type_name); }
void setWindowTypeName(const char* type_name) { overlay().setWindowType(type_name); }

void refreshOverlay() { overlay().refresh(); }

void pDebugOverlay::refresh() {
  if (!on_ || !ready_) return;
  // ready_ is cleared afterwards, so each built text reaches the node only once, and a refresh
  // with no new build does nothing.
  if (text_node_) text_node_->setText(text_);
  ready_ = false;
}

}  // namespace zelko::debug
