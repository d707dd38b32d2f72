// Base of every engine object that scripts create, share or receive, and of
// every engine class that calls script methods.
//
// owner is the script server that holds the object's script wrapper (null
// while none does); only the script server sets and clears it. destroy()
// detaches the wrapper before deleting, so a script that still holds it gets
// a script error instead of touching freed memory.
#pragma once

#include "foundation/ref.h"

namespace zelko::script {

class pScriptServer;

class pScriptable : public pRef {
 public:
  pScriptable() = default;
  pScriptable(const pScriptable&) : pRef() {}
  pScriptable& operator=(const pScriptable&) { return *this; }

  void destroy() override;

  pScriptServer* owner = nullptr;
  bool destroyed = false;
};

}  // namespace zelko::script
