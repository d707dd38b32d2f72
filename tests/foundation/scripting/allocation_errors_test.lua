-- A bound call that asks the engine for more memory than there is ends in a
-- script error that names the call, never in a stopped program; the text of
-- std::bad_alloc alone ("std::bad_alloc") said nothing of where it came
-- from. Other C++ exceptions keep their own text, and the object stays
-- usable.

local T = zelko.test

local function raises(expected, fn, ...)
  local ok, err = pcall(fn, ...)
  assert(not ok, "expected the error " .. expected)
  assert(err == expected, "error was: " .. tostring(err))
end

local a = T.pShape.new()
-- { argument of exhaust, the whole error }
local cases = {
  { 0, "exhaust: out of memory (std::bad_alloc)" },
  { 1, "exhaust: too large: vector::_M_default_append" },
}
for _, case in ipairs(cases) do
  raises(case[2], a.exhaust, a, case[1])
  raises(case[2], T.pShape.exhaust, a, case[1])
end
-- Other exceptions are raised as their own text, as before.
raises("kaputt", a.fail, a, "kaputt")
assert(a:add(1, 2) == 3, "the object is still usable")
