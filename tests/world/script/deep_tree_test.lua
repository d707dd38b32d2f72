-- A script builds a chain of nodes one below the other: as deep as a tree
-- may be, it updates, answers world queries and is released; one level
-- more is a script error, not a stack overflow.
local W = zelko.world
local root = W.pObject()
local last = root
local built, err = 0, nil
for i = 1, 80000 do
  local c = W.pObject()
  local ok, e = pcall(last.addChild, last, c)
  if not ok then
    err = e
    break
  end
  last = c
  built = i
end
assert(built == 10000, "built " .. built)
assert(err and string.find(err, "at most 10000 are allowed", 1, true), tostring(err))
last:setPosition(3, 4)
assert(root:update(0.1) == false)
assert(last:getX(true) == 3 and last:getY(true) == 4)
root:setAlphaRecursion(9)
assert(last:getAlpha() == 9)
-- Dropped: the chain goes when the deferred releases are flushed.
root, last = nil, nil
collectgarbage()
collectgarbage()
print("deep tree: ok")
