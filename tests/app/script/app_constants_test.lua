-- The application's constants and small tables as the scripts see them.
local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

eq(zelko.TOUCH_PHASE_BEGIN, 0, "TOUCH_PHASE_BEGIN")
eq(zelko.TOUCH_PHASE_ENDED, 3, "TOUCH_PHASE_ENDED")
eq(zelko.TOUCH_PHASE_CANCELLED, 4, "TOUCH_PHASE_CANCELLED")
eq(zelko.ecks_mid, 16, "ecks_mid")
eq(zelko.ecks_left, 8, "ecks_left")
eq(zelko.et_syswnd, 100, "et_syswnd")
eq(zelko.ec_mouse_in, 100, "ec_mouse_in")
eq(zelko.ec_active, zelko.et_keyboard, "ec_active")
eq(zelko.ec_world_size_changed, 142, "ec_world_size_changed")
eq(ALIGN_TOP, 1, "ALIGN_TOP")
eq(ALIGN_LEFT, 1, "ALIGN_LEFT")
eq(ALIGN_CENTER, ALIGN_MIDDLE, "ALIGN_CENTER")
eq(PK_DELETE, 127, "PK_DELETE")
eq(PK_KP_0, 0x40000062, "PK_KP_0")
eq(PK_a, string.byte("a"), "PK_a")
eq(zelko.code_page_utf8, 1, "code_page_utf8")
-- Only the code pages have a table from value to name.
eq(type(zelko.code_page), "table", "zelko.code_page")

-- The debug switch.
eq(zelko.debug.getDebugFlag(), false, "debug flag at start")
zelko.debug.toggleDebug(true)
eq(zelko.debug.getDebugFlag(), true, "debug flag after toggleDebug(true)")
zelko.debug.toggleDebug(false)

-- Sound switches and names that load nothing.
eq(zelko.getSoundFlag(), true, "sound flag")
eq(zelko.playSound("", false), nil, "playSound('')")
zelko.toggleSound(false)
eq(zelko.getSoundFlag(), false, "sound flag off")
eq(zelko.playSound("sound:x.wav", false), nil, "playSound while off")
zelko.toggleSound(true)
zelko.toggleMusic(false)
eq(zelko.getMusicFlag(), false, "music flag off")
zelko.toggleMusic(true)
print("app constants ok")
