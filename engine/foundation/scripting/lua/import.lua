-- The engine's default import.lua: the first script the script server runs.
-- It defines the three globals through which the engine builds script
-- objects; a game may ship its own import.lua with the same contract.
--
--   cpp_object_map      engine object address (light userdata) -> its wrapper;
--                       weak values, so a wrapper the scripts dropped can go.
--   class(base)         a new class table (base: an optional class table).
--   class_cast(cls, o)  makes the wrapper table o an instance of cls.
--
-- Classes: C = class(Base); C.new(...) (or C(...)) makes an instance. When
-- the class (or a base) is an engine class with a constructor, new() first
-- builds the engine object (C.ctor); then C.__init(self, ...) runs when a
-- class in the chain defines it. Methods are looked up through the chain.

cpp_object_map = setmetatable({}, { __mode = "v" })

local function new_instance(cls, ...)
  local o = setmetatable({}, cls)
  local ctor = cls.ctor
  if ctor then
    ctor(o)
  end
  local init = cls.__init
  if init then
    init(o, ...)
  end
  return o
end

function class(base)
  local cls = {}
  cls.__index = cls
  cls.super = base
  cls.new = function(...)
    return new_instance(cls, ...)
  end
  setmetatable(cls, {
    __index = base,
    __call = function(c, ...)
      return new_instance(c, ...)
    end,
  })
  return cls
end

function class_cast(cls, o)
  return setmetatable(o, cls)
end
