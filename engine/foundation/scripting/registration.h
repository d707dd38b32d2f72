// The five registration functions and their named slots.
//
// The application runs, in this order: zelko::registerModule (foundation),
// zelko::sys::registerModule (touch input and application base),
// zelko::world::registerModule (engine classes), zelko::physics::registerModule
// and zelko::os::registerModule. Each runs its slots in the fixed order of
// the central list (registration.cpp), which names every slot of all five.
// A subsystem fills its slot from its own file, next to its classes:
//
//   // engine/world/text_bind.cpp
//   static void bind_pText(zelko::script::registrar& r) { r.cls<pText>()... }
//   ZELKO_REGISTRATION_SLOT("zelko::world::pText", bind_pText)
//
// An empty slot registers nothing, so a class whose script base sits in an
// empty slot stops the program at registration ("baseclass not register").
// Filling a slot the list does not name, or filling one twice, stops the
// program at start-up. Main thread only (slots are filled by static
// initialisers before main).
#pragma once

#include <string>
#include <vector>

#include "foundation/scripting/registrar.h"

namespace zelko::script {

using slot_fn = void (*)(registrar& r);

struct registration_slot {
  const char* group;  // "zelko", "zelko::sys", "zelko::world", "zelko::physics", "zelko::os"
  const char* name;
};

// Every slot, in registration order.
const std::vector<registration_slot>& registration_slots();

// Fills a slot; used by ZELKO_REGISTRATION_SLOT.
struct slot_filler {
  slot_filler(const char* name, slot_fn fn);
};

// The function of a slot (null while empty).
slot_fn slot_function(const char* name);

// Runs one group's slots in order on the server.
void run_registration_group(const char* group, pScriptServer* server);
// Runs all five registration functions in order.
void register_all(pScriptServer* server);

// Called before and after each slot runs (the API listing uses it); null to
// stop.
using slot_observer = void (*)(const char* slot, bool begin, void* context);
void set_slot_observer(slot_observer observer, void* context);

}  // namespace zelko::script

namespace zelko {
void registerModule(script::pScriptServer* server);
}
namespace zelko::sys {
void registerModule(script::pScriptServer* server);
}
namespace zelko::world {
void registerModule(script::pScriptServer* server);
}
namespace zelko::physics {
void registerModule(script::pScriptServer* server);
}
namespace zelko::os {
void registerModule(script::pScriptServer* server);
}

#define ZELKO_SLOT_CAT2_(a, b) a##b
#define ZELKO_SLOT_CAT_(a, b) ZELKO_SLOT_CAT2_(a, b)
#define ZELKO_REGISTRATION_SLOT(name, fn) \
  static const ::zelko::script::slot_filler ZELKO_SLOT_CAT_(zelko_slot_filler_, __LINE__)(name, fn);
