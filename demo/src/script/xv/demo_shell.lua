-- The keyboard in the demo: an edit field that takes typed text. In a
-- window, a click on the field turns text input on; headless, "text" and
-- "key" lines of an --input file type into it. Each change is logged.
local W = zelko.world
local ui = demo_world:getUIRoot()

local field = zelko.gui.pEdit()
-- Under the grid panel, clear of the particle ring below it.
field:setSize(280, 44)
field:setPosition(1000, 244)
ui:addChild(field)
local label = field:getTextControl()
label:setFont("Droid", 28, 0)

local Typed = class(W.pEventListener)
function Typed:onEvent(e)
  kxlog("demo: typed [" .. field:getText() .. "]")
end
-- Kept in a global: a listener no script holds calls no onEvent.
demo_typed = Typed.new()
field:addListener(zelko.ec_text_input, demo_typed)
demo_field = field
