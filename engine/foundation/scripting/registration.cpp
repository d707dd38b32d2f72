/*
 * Keeps a table of named registration slots that the composition fills, and runs them group by
 * group on the script server. script_api checks each fill against its fixed slot order. run_group
 * then walks that order and calls each filled slot of the requested group with one shared
 * registrar. The free functions reach the API through the engine context and treat a missing API
 * as an empty list. An optional process-wide observer is told before and after each slot runs.
 */
#include "foundation/scripting/registration.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/engine_context.h"
#include "foundation/log.h"

namespace zelko::script {

namespace {

// Shared by every script_api; set_slot_observer replaces both values together.
slot_observer g_observer = nullptr;
void* g_observer_context = nullptr;

[[noreturn]] void slot_crash(const char* what, const char* name) {
  log_message("CRASH", "registration slot %s: %s", what, name);
  console_print("registration slot %s: %s\n", what, name);
  std::abort();
}

}  // namespace

script_api::script_api(std::vector<registration_slot> order) : order_(std::move(order)) {}

void script_api::fill(const char* name, slot_fn fn) {
  bool known = false;
  // Names compare by contents, so a fill may pass a different pointer to the same text that the
  // order holds.
  for (const registration_slot& s : order_) known = known || std::strcmp(s.name, name) == 0;
  if (!known) slot_crash("not in the registration order", name);
  if (!fn) slot_crash("filled with nothing", name);
  // emplace keeps an existing entry and reports false, which catches a second fill of the same
  // name.
  if (!filled_.emplace(name, fn).second) slot_crash("filled twice", name);
}

slot_fn script_api::function(const char* name) const {
  auto it = filled_.find(name);
  return it == filled_.end() ? nullptr : it->second;
}

void script_api::run_group(const char* group, pScriptServer* server) const {
  registrar r(server);
  // Slots run in order_, not in the order of fill calls; slots of other groups and empty slots
  // make no call, not even to the observer.
  for (const registration_slot& s : order_) {
    if (std::strcmp(s.group, group) != 0) continue;
    slot_fn fn = function(s.name);
    if (!fn) continue;
    if (g_observer) g_observer(s.name, true, g_observer_context);
    fn(r);
    if (g_observer) g_observer(s.name, false, g_observer_context);
  }
}

const std::vector<registration_slot>& registration_slots() {
  static const std::vector<registration_slot> none;
  const script_api* api = engine_context().scriptApi();
  return api ? api->slots() : none;
}

slot_fn slot_function(const char* name) {
  const script_api* api = engine_context().scriptApi();
  return api ? api->function(name) : nullptr;
}

void set_slot_observer(slot_observer observer, void* context) {
  g_observer = observer;
  g_observer_context = context;
}

void run_registration_group(const char* group, pScriptServer* server) {
  const script_api* api = engine_context().scriptApi();
  if (!api) {
    log_message("script", "[register] %s: no script API composed, nothing published", group);
    return;
  }
  api->run_group(group, server);
}

// Groups run in this fixed sequence, so every class of an earlier group is registered before the
// classes of a later one.
void register_all(pScriptServer* server) {
  zelko::registerModule(server);
  zelko::sys::registerModule(server);
  zelko::world::registerModule(server);
  zelko::physics::registerModule(server);
  zelko::os::registerModule(server);
}

}  // namespace zelko::script

namespace zelko {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko", server);
}
}  // namespace zelko
namespace zelko::sys {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko::sys", server);
}
}  // namespace zelko::sys
namespace zelko::world {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko::world", server);
}
}  // namespace zelko::world
namespace zelko::physics {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko::physics", server);
}
}  // namespace zelko::physics
namespace zelko::os {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko::os", server);
}
}  // namespace zelko::os
