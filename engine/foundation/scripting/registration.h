// The five registration functions and the script API they publish.
//
// The application runs, in this order: zelko::registerModule (foundation),
// zelko::sys::registerModule (touch input and application base),
// zelko::world::registerModule (engine classes), zelko::physics::registerModule
// and zelko::os::registerModule. Each runs its group's slots of the script
// API that the composition put in the engine context, in the API's order.
//
// A script API is the ordered list of named slots (the composition in app/
// holds it) and the function that fills each one. A subsystem fills its
// slots from its own files, next to its classes, when the composition calls
// its install function:
//
//   // engine/world/text_bind.cpp
//   static void bind_pText(zelko::script::registrar& r) { r.cls<pText>()... }
//   void fill_text_slots(zelko::script::script_api& api) {
//     api.fill("zelko::world::pText", bind_pText);
//   }
//
// An empty slot registers nothing, so a class whose script base sits in an
// empty slot stops the program at registration ("baseclass not register").
// Filling a slot the list does not name, or filling one twice, stops the
// program when the engine is composed. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/scripting/registrar.h"

namespace zelko::script {

using slot_fn = void (*)(registrar& r);

struct registration_slot {
  const char* group;  // "zelko", "zelko::sys", "zelko::world", "zelko::physics", "zelko::os"
  const char* name;
};

class script_api {
 public:
  // The slots in registration order; the names must stay alive (literals).
  explicit script_api(std::vector<registration_slot> order);

  // Fills a slot; stops the program when the name is not in the order, fn is
  // null or the slot is already filled.
  void fill(const char* name, slot_fn fn);

  // Every slot, in registration order.
  const std::vector<registration_slot>& slots() const { return order_; }
  // The function of a slot (null while empty).
  slot_fn function(const char* name) const;
  // Runs one group's filled slots in order on the server.
  void run_group(const char* group, pScriptServer* server) const;

 private:
  std::vector<registration_slot> order_;
  std::map<std::string, slot_fn> filled_;
};

// The script API in the engine context (an empty list before the engine is
// composed).
const std::vector<registration_slot>& registration_slots();
// The function of a slot of the composed API (null while empty or before
// the engine is composed).
slot_fn slot_function(const char* name);

// Runs one group's slots of the composed API in order on the server.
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
