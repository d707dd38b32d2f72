-- The yardstick for zelko_start_bench: start, present one frame, quit.
-- The quit asked in the first update is seen at the next event poll, after
-- that frame's draw and present.
function love.update(dt)
  love.event.quit()
end
function love.draw()
  love.graphics.clear(0.125, 0.14, 0.17)
end
