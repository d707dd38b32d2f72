// Script wrappers of short-lived engine records.
//
// An engine record that lives only for a while (an input event built on the
// stack for one dispatch, the touch points inside it) may reach scripts as
// plain wrappers, which scripts can keep. While a transient_scope over the
// record's bytes is alive, every wrapper pushed for an address inside them
// is remembered; when the scope ends those wrappers are emptied, so a late
// use raises "get pObject ptr error: luaobj[1] not a userdata!" instead of
// touching freed memory.
//
//   {
//     zelko::script::transient_scope scope(&event, sizeof(event));
//     context->dispatch(&event);   // listeners' onEvent receive the event
//   }
//
// Scopes nest. Main thread only; without a script server it does nothing.
//
// Objects that live long but die when the engine decides (a physics body its
// world destroys) are watched instead: while an object is watched, every
// wrapper pushed for an address inside its bytes is remembered, weakly (a
// wrapper the scripts dropped is still collected); unwatching empties the
// wrappers still alive, with the same script error on a late use.
//
//   body = world->CreateBody(def);
//   zelko::script::watch_object(body, sizeof(b2Body));
//   ...
//   zelko::script::unwatch_object(body);   // before the memory goes
//
// Watched objects never overlap: watching bytes that overlap a watched
// object ends the old watch first.
#pragma once

#include <cstddef>

namespace zelko::script {

class transient_scope {
 public:
  transient_scope(const void* begin, size_t size);
  ~transient_scope();
  transient_scope(const transient_scope&) = delete;
  transient_scope& operator=(const transient_scope&) = delete;

 private:
  int id_;
};

void watch_object(const void* begin, size_t size);
void unwatch_object(const void* begin);

}  // namespace zelko::script
