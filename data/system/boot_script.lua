-- Runs once at start-up, as the namespace "__boot_script" of the "application" script
-- environment. Its top-level definitions stay readable as __boot_script.<name> until shut-down.
started = true
startCount = (startCount or 0) + 1

-- A first use of the engine's coroutine library: counts frames once the game is running.
frames = 0
coro.create(function()
    while true do
        frames = frames + 1
        coro.yield()
    end
end)

-- The game's flow, from the boot screens to the race.
if __StateMachine then
    __StateMachine:initialiseSystem("system/game_flow.xml")
end
