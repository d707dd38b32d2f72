/*
 * Holds the registered sound player in one file-local pointer; play_sound forwards to it, or
 * returns null without one.
 */
#include "gui/gui_hooks.h"

namespace zelko::gui {

namespace {
sound_player* g_player = nullptr;
}

void set_sound_player(sound_player* player) { g_player = player; }
sound_player* get_sound_player() { return g_player; }

pPtr<pRef> play_sound(const char* name) { return g_player ? g_player->play(name, false) : pPtr<pRef>(); }

}  // namespace zelko::gui
