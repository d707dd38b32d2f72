// The debug overlay: a panel in the top-left corner of the interface that
// shows, about once a second, the frame rate, per-step draw counts, system
// and process memory, CPU usage, the caches' sizes, the script heap and the
// live counts of some node classes. Scripts switch it on and off.
//
// The nodes are built with the world (hidden unless switched on); the text
// is rebuilt by the application's logic step and handed to the panel by the
// world's tick every 30 ticks.
// Threads: main thread only. Units: MB for memory, percent for CPU, engine
// ticks (0.1 ms) for the refresh clock.
//
// The panel is a translucent black box (0x77000000, 600 x 100 design units)
// under the text; both sit in the world's interface root and never take
// touches. The text asks for the face "Droid", the application's face with
// Latin letters ("Heiti" is the CJK fallback face, which has none).
//
// All of the overlay's state (switch, nodes, text, refresh clock, counters)
// lives in one pDebugOverlay; the functions below reach the process's one
// overlay through overlay().
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ref.h"

namespace zelko::script {
class pScriptServer;
}

namespace zelko::world {
class pWorld;
class pObject;
class pText;
}  // namespace zelko::world

namespace zelko::debug {

// The face the overlay's text asks for, and its size.
inline constexpr const char* overlay_face = "Droid";
inline constexpr int overlay_font_size = 18;

struct step_counters {
  int32_t chars, sprites, pictures, updates, renders;
};

// The overlay switch (script table zelko.debug).
void toggleDebug(bool on);
bool getDebugFlag();

void createOverlay(world::pWorld* world);
// Detaches and releases the nodes (only those the world made).
void destroyOverlay(world::pWorld* world);
// Rebuilds the text about once a second while the overlay is on; the
// per-step counters restart in every call while it is on.
void updateOverlay(uint32_t frame, script::pScriptServer* scripts);
// Hands a ready text to the panel while the overlay is on.
void refreshOverlay();

// What the text shows; -1 for a value that cannot be read.
struct statistics {
  int32_t fps = 0;
  int32_t chars = 0;
  int32_t sprites = 0;
  int32_t pictures = 0;
  int32_t used_mb = -1;
  int32_t free_mb = -1;
  int32_t total_mb = -1;
  float cpu = -1;
  int32_t self_mb = -1;
  int32_t texture_mb = 0;
  float picture_mb = 0;
  std::string script_memory;
  long objects = 0, windows = 0, sprite_nodes = 0, characters = 0;
};

// The overlay's text from the given values.
std::string build_text(const statistics& s);
// System and process memory from /proc (fields stay -1 where unreadable).
void read_memory(statistics* s);
// The process's CPU use in percent since the previous call (since the
// process started on the first one); -1 when it cannot be read.
float cpu_usage();

// Per-step counters; they stop at their largest value instead of wrapping.
void count_character();
// The run-time type name (typeid(...).name()) of the class whose live
// instances the overlay shows as characters; the character classes sit on a
// floor above the world and name themselves here. Null or unset: 0 shown.
void setCharacterTypeName(const char* type_name);
// The same for the interface windows, whose classes name themselves too.
void setWindowTypeName(const char* type_name);
void count_sprite();
void count_picture();
void count_node_update();
void count_node_render();
step_counters counters();
// Test hook: sets the counters.
void setCounters(const step_counters& c);

// The overlay's state. Counters stop at their largest value.
class pDebugOverlay {
 public:
  pDebugOverlay();
  ~pDebugOverlay();
  pDebugOverlay(const pDebugOverlay&) = delete;
  pDebugOverlay& operator=(const pDebugOverlay&) = delete;

  void toggle(bool on);
  bool isOn() const { return on_; }
  void create(world::pWorld* world);
  void destroy(world::pWorld* world);
  void update(uint32_t frame, script::pScriptServer* scripts);
  void refresh();
  float cpuUsage();

  step_counters& counts() { return counts_; }
  const char* text() const { return text_; }
  bool ready() const { return ready_; }
  world::pObject* textNode() const;
  world::pObject* panel() const { return panel_.get(); }
  void setRefreshTick(int64_t tick) { last_refresh_ = tick; }
  void setCharacterType(const char* name) { character_type_ = name; }
  void setWindowType(const char* name) { window_type_ = name; }

 private:
  bool on_ = false;
  pPtr<world::pText> text_node_;
  pPtr<world::pObject> panel_;
  world::pWorld* owner_ = nullptr;  // the world that made the nodes
  char text_[1024] = "";
  bool ready_ = false;
  int64_t last_refresh_ = 0;  // engine ticks
  uint32_t last_frame_ = 0;
  int32_t fps_ = 0;
  step_counters counts_ = {0, 0, 0, 0, 0};
  const char* character_type_ = nullptr;
  const char* window_type_ = nullptr;
  long long last_cpu_ = -1;  // cpuUsage's previous sample: clock ticks
  double last_wall_ = 0;     // and seconds of uptime
};

// The process's one overlay, made on first use and never destroyed (the
// world's end releases its nodes).
pDebugOverlay& overlay();

// The last built text, whether it waits for the panel, and the nodes.
const char* overlayText();
bool textReady();
world::pObject* overlayTextNode();
world::pObject* overlayPanel();
// Test hook: makes the next updateOverlay rebuild at once.
void resetRefreshClock(int64_t tick);

}  // namespace zelko::debug
