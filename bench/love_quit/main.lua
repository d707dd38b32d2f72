-- The yardstick for zelko_start_bench: start, present one frame, quit.
-- The quit asked in the first update is seen at the next event poll, after
-- that frame's draw and present. The first present says so on standard
-- error, as zelko's shell logs its first presented frame.
local announced = false
function love.load()
  local present = love.graphics.present
  love.graphics.present = function(...)
    present(...)
    if not announced then
      announced = true
      io.stderr:write("first frame presented\n")
      io.stderr:flush()
    end
  end
end
function love.update(dt)
  love.event.quit()
end
function love.draw()
  love.graphics.clear(0.125, 0.14, 0.17)
end
