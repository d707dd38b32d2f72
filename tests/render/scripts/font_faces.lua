-- The font manager's image and bitmap faces and the texture statics, as a
-- start script reaches them. The files sit in the bundle's font folder.
local function eq(a, b, what)
  if a ~= b then error(what .. ': expected ' .. tostring(b) .. ', got ' .. tostring(a), 2) end
end

local fm = get_app():getFontmanager()
eq(fm:addImgFace('num', 'font:digits.png', 20, 14, 22), true, 'addImgFace')
eq(fm:addImgFace('num', 'font:digits.png', 20, 14, 22), false, 'addImgFace of a name present')
eq(fm:addImgFace('gone', 'font:none.png', 20, 14, 22), false, 'addImgFace without texture')
eq(fm:addBmpFace('tbl', 'font:sheet.png', 'font:table.json', 20), true, 'addBmpFace')
eq(fm:addBmpFace('tbl', 'font:sheet.png', 'font:table.json', 20), false, 'addBmpFace of a name present')
eq(fm:addBmpFace('notable', 'font:sheet.png', 'font:none.json', 20), false, 'addBmpFace without table')
eq(fm:addBmpFace2('bm', 'font:bm.json'), true, 'addBmpFace2')
eq(fm:addBmpFace2('bm', 'font:bm.json'), false, 'addBmpFace2 of a name present')
eq(fm:addBmpFace2('nofile', 'font:none.json'), false, 'addBmpFace2 without file')
local ok, added = pcall(function() return fm:addBmpFace2('bad', 'font:bad.json') end)
eq(ok, true, 'addBmpFace2 with a wrong member type raises no error: ' .. tostring(added))
eq(added, false, 'addBmpFace2 with a wrong member type')
eq(fm:addBmpFace2('bad', 'font:bm.json'), true, 'the refused name is still free')

local T = zelko.world.pTexture
eq(T.loadTexture('', 0), nil, 'loadTexture of an empty name')
eq(T.loadTexture('font:none.png', 0), nil, 'loadTexture of a missing file')
local t = T.loadTexture('font:digits.png', 0)
eq(t ~= nil, true, 'loadTexture')
eq(T.loadTexture('font:digits.png', 0), t, 'loadTexture shares by name')
t:setLock(true)
T.clearFileCache('font:digits.png')
local again = T.loadTexture('font:digits.png', 0)
eq(again ~= t, true, 'a new texture after clearFileCache')
T.clear()
keep_textures = {t, again}
kxlog('test: font faces ok')
