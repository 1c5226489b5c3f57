-- Tumblewheel's render pipeline: the back-buffer set, the cameras, one parameter scope per local
-- player, and the scene lists the game picks from: "msaa" (one player), "splith" and "splitv"
-- (two players), "split4" (three or four players) and "fe" (the front end's four driver panels).
-- Runs once per pipeline load and again after every back-buffer resize; in that second run only
-- targets, target sets and viewports are set up again, so sizes must follow backbuffer.

local width = backbuffer.width
local height = backbuffer.height

renderTarget:declare{
    name = "backbuffer_depth",
    width = width,
    height = height,
    format = DepthStencilTarget.D24S8,
}

renderTargetSet:declare{
    name = "backbuffer",
    colour0 = "backbuffer",
    depth = "backbuffer_depth",
    clearColour = 0xFF402010, -- a deep blue: red lowest
    clearDepth = 1.0,
    clearStencil = 0,
}

-- Post-processing: the main scenes draw into "sceneColour"; every scene list ends with the scene
-- "final", whose callback runs the post-process of that name: the tone map into the back buffer
-- (its bypass, a plain copy, while "dv togglePostprocessing" is set).
renderTarget:declare{
    name = "sceneColour",
    width = width,
    height = height,
    format = RenderTarget2D.R8G8B8A8_SRGB, -- stored as the back buffer stores it
}

renderTargetSet:declare{
    name = "sceneColour",
    colour0 = "sceneColour",
    depth = "backbuffer_depth",
    clearColour = 0xFF402010, -- a deep blue: red lowest
    clearDepth = 1.0,
    clearStencil = 0,
}

postProcess:declare{ name = "final", description = "tonemap", mapping = { scene = "sceneColour" } }

local function postProcessScene()
    return { name = "final", callback = "post_process", renderTargetSet = "backbuffer" }
end

for player = 1, 4 do
    scope:declare{ name = "player" .. player }
    camera:declare{
        name = "camera" .. (player - 1),
        perspective = { fov = 60, near = 0.1, far = 5000, pixelAspect = 1.0 },
    }
end

-- Viewports as fractions of the target set: left, top, width, height.
local layouts = {
    splith = { { 0, 0, 1, 0.5 }, { 0, 0.5, 1, 0.5 } },
    splitv = { { 0, 0, 0.5, 1 }, { 0.5, 0, 0.5, 1 } },
    split4 = { { 0, 0, 0.5, 0.5 }, { 0.5, 0, 0.5, 0.5 }, { 0, 0.5, 0.5, 0.5 }, { 0.5, 0.5, 0.5, 0.5 } },
    fe = { { 0, 0, 0.25, 1 }, { 0.25, 0, 0.25, 1 }, { 0.5, 0, 0.25, 1 }, { 0.75, 0, 0.25, 1 } },
}
local layoutOrder = { "splith", "splitv", "split4", "fe" }

viewport:declare{ name = "fullscreen", left = 0, top = 0, width = 1, height = 1 }
for _, layout in ipairs(layoutOrder) do
    for player, v in ipairs(layouts[layout]) do
        viewport:declare{ name = layout .. "_p" .. player, left = v[1], top = v[2], width = v[3], height = v[4] }
    end
end

local function mainScene(player, viewportName, technique)
    return {
        name = "main",
        camera = "camera" .. (player - 1),
        viewport = viewportName,
        renderTargetSet = "sceneColour",
        technique = technique,
        scopes = { "player" .. player },
        flags = { "MAIN_SCENE" },
        -- Every player's view clears only what it covers: the first scene clears the target.
        enableClearColour = player == 1,
        enableClearDepthStencil = true,
    }
end

scene:list{
    name = "msaa",
    mainScene(1, "fullscreen", "main"),
    postProcessScene(),
}

for _, layout in ipairs(layoutOrder) do
    local scenes = { name = layout }
    local technique = layout == "fe" and "FEmain" or "main"
    for player = 1, #layouts[layout] do
        scenes[#scenes + 1] = mainScene(player, layout .. "_p" .. player, technique)
    end
    scenes[#scenes + 1] = postProcessScene()
    scene:list(scenes)
end
