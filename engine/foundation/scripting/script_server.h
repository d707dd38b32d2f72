// The script host interface. The Lua server is its only implementation.
#pragma once

namespace zelko::script {

class pScriptable;

class pScriptServer {
 public:
  virtual ~pScriptServer() = default;

  // Detaches the script wrapper of obj: removes it from the object map,
  // clears the wrapper's engine pointer and sets obj->owner to null.
  virtual void release_object(pScriptable* obj) = 0;
};

}  // namespace zelko::script
