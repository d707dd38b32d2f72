/*
 * Keeps the three shell hook objects in file-local pointers: each setter overwrites the last one
 * (null clears it), and each getter returns what was last set, or null before any set, taking no
 * ownership.
 */
#include "app/shell_hooks.h"

namespace zelko::sys {

namespace {
pSoundHooks* g_sound_hooks = nullptr;
pSdkHooks* g_sdk_hooks = nullptr;
pKeyboardHooks* g_keyboard_hooks = nullptr;
}  // namespace

void set_sound_hooks(pSoundHooks* hooks) { g_sound_hooks = hooks; }
pSoundHooks* sound_hooks() { return g_sound_hooks; }
void set_sdk_hooks(pSdkHooks* hooks) { g_sdk_hooks = hooks; }
pSdkHooks* sdk_hooks() { return g_sdk_hooks; }
void set_keyboard_hooks(pKeyboardHooks* hooks) { g_keyboard_hooks = hooks; }
pKeyboardHooks* keyboard_hooks() { return g_keyboard_hooks; }

}  // namespace zelko::sys
