-- Tumblewheel's render pipeline: the back-buffer set, the cameras, one parameter scope per local
-- player, and the scene lists the game picks from: "msaa" (one player), "splith" and "splitv"
-- (two players), "split4" (three or four players) and "fe" (the front end's four driver panels),
-- each ending with the interface's scenes.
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

-- Post-processing: the main scenes draw into "sceneColour"; every scene list ends with one scene
-- "final" per view, whose callback runs the post-process of that name over the view's rectangle:
-- the tone map into the back buffer (its bypass, a plain copy, while "dv togglePostprocessing" is
-- set).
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

-- The chain's images (the bloom's, the radial blur's) take their sizes from the scene's target.
local finalSources = { scene = "sceneColour" }
for _, region in ipairs({ "glare", "glareAcross", "narrow", "broadAcross", "broad", "bloom", "radial",
                          "radialTwice", "grade" }) do
    finalSources[region] = "sceneColour"
end
postProcess:declare{ name = "final", description = "tonemap", mapping = finalSources }

-- Deferred lighting: the "G_BUFFER" scene writes the normals and view depths of the surfaces that
-- take the light buffer (and their depth into the shared depth-stencil target); the light scene's
-- "light" pass then draws the collected lights' volumes into the light buffer, their stencil
-- passes testing against that depth; the main scene's surfaces read the three buffers back.
renderTarget:declare{
    name = "gBufferNormal",
    width = width,
    height = height,
    format = RenderTarget2D.R16G16B16A16_FLOAT,
    shaderSymbol = "s_normalBuffer",
}

renderTarget:declare{
    name = "gBufferDepth",
    width = width,
    height = height,
    format = RenderTarget2D.DX11_R32_FLOAT,
    shaderSymbol = "s_depthBuffer",
}

renderTarget:declare{
    name = "lightBuffer",
    width = width,
    height = height,
    format = RenderTarget2D.R16G16B16A16_FLOAT,
    shaderSymbol = "s_lightBuffer",
}

renderTargetSet:declare{
    name = "gBuffer",
    colour0 = "gBufferNormal",
    colour1 = "gBufferDepth",
    depth = "backbuffer_depth",
    clearColour = 0, -- no normal, depth 0: nothing drawn
    clearDepth = 1.0,
    clearStencil = 0, -- the light volumes' stencil passes start from 0
}

renderTargetSet:declare{
    name = "lightBuffer",
    colour0 = "lightBuffer",
    depth = "backbuffer_depth",
    clearColour = 0, -- no light
}

-- Each view runs the final chain over its own part of the back buffer with its own player's tone
-- and vignette (the environment's "final_motion" parameters of that player's scope).
local function postProcessScene(player, viewportName)
    return {
        name = "final",
        callback = "post_process",
        renderTargetSet = "backbuffer",
        viewport = viewportName,
        scopes = { "player" .. player },
    }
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

-- Shadow maps: one depth (or colour) target and its target set per map of the set-up the engine
-- publishes. Every player's main scene is preceded by one scene per map, in the set-up's order (the
-- engine pairs them with its maps by that order after each main scene); the players share the
-- maps, each drawing them again just before its own main scene. A cascade's camera is
-- "shadowCamera" followed by the number of the point of interest it follows (the player's kart is
-- point player - 1), then, for players after the first, "_p" and the player's number.
local shadowMaps = {}
local anyPreFiltered = false
local shadowMaskName = nil
do
    -- The set-up lists its spot maps first, then its cascades.
    local maps = {}
    for slot = 1, 4 do
        local map = systemShadowMapTable and systemShadowMapTable[slot]
        if map then
            maps[#maps + 1] = map
        end
    end
    local setup = systemShadowSetupTable or {}
    local spotCount = #maps - (setup.numberOfCasades or 0)
    local depthPostfix = setup.rtDepthTargetPostfix or "_depth"
    local colourPostfix = setup.rtColorTargetPostfix or "_col"
    for i, map in ipairs(maps) do
        local target
        if map.isDepthFormatRT then
            target = map.name .. depthPostfix
            renderTarget:declare{ name = target, width = map.width, height = map.height,
                                  format = map.rtFormat, shaderSymbol = map.symbolName }
            renderTargetSet:declare{ name = map.name .. "_rtSet", depth = target, clearDepth = 1.0 }
        else
            target = map.name .. colourPostfix
            renderTarget:declare{ name = target, width = map.width, height = map.height,
                                  format = map.rtFormat, shaderSymbol = map.symbolName }
            renderTarget:declare{ name = map.name .. depthPostfix, width = map.width, height = map.height,
                                  format = DepthStencilTarget.D24S8 }
            renderTargetSet:declare{ name = map.name .. "_rtSet", colour0 = target, depth = map.name .. depthPostfix,
                                     clearColour = 0xFFFFFFFF, clearDepth = 1.0 }
        end
        -- A pre-filtered map is sampled from its blurred copy at a quarter of its size.
        if map.isPreFiltered then
            local blurred = map.name .. (setup.preFilterRTPostfix or "_preFil")
            renderTarget:declare{ name = blurred, width = map.preFilWidth, height = map.preFilHeight,
                                  format = map.preFilRtFormat, shaderSymbol = map.preFilRtSymbolName }
            renderTargetSet:declare{ name = blurred .. "_rtSet", colour0 = blurred, clearColour = 0xFFFFFFFF }
            anyPreFiltered = true
        end
        local spot = i <= spotCount
        shadowMaps[#shadowMaps + 1] = { map = map, spot = spot, number = spot and i - 1 or i - 1 - spotCount }
    end
    -- The pre-filter's intermediate targets, two per blurred size, shared by the maps of that size.
    for slot = 1, 16 do
        local target = systemShadowPreFilterInterRtTable and systemShadowPreFilterInterRtTable[slot]
        if target then
            local name = target.name .. (setup.preFilterRTPostfix or "_preFil")
            renderTarget:declare{ name = name, width = target.width, height = target.height, format = target.rtFormat }
            renderTargetSet:declare{ name = name .. "_rtSet", colour0 = name, clearColour = 0xFFFFFFFF }
        end
    end
    -- The screen-space shadow mask of the cascades, when the set-up asks for one: red 1 where lit.
    if setup.usesShadowMask then
        shadowMaskName = setup.shadowMaskName
        renderTarget:declare{ name = shadowMaskName, width = width, height = height, format = RenderTarget2D.R8G8B8A8,
                              shaderSymbol = setup.shadowMaskSymbolName }
        renderTargetSet:declare{ name = shadowMaskName, colour0 = shadowMaskName, clearColour = 0x000000FF }
    end
end

-- The shadow camera of map `s` for `player`; declared on first use. Placed by the engine every
-- frame; the values here only give it a shape to start from.
local shadowCameras = {}
local function shadowCamera(s, player)
    local name
    if s.spot then
        name = "shadowCameraSpot" .. s.number
    else
        name = "shadowCamera" .. ((player - 1 + s.number) % 4)
    end
    if player > 1 then
        name = name .. "_p" .. player
    end
    if not shadowCameras[name] then
        shadowCameras[name] = true
        camera:declare{ name = name, perspective = { fov = 60, near = 0.1, far = 100, pixelAspect = 1.0 } }
    end
    return name
end

-- The shadow scenes serving one main camera; appended to `scenes` before its main scene.
local function addShadowScenes(scenes, player)
    for _, s in ipairs(shadowMaps) do
        scenes[#scenes + 1] = {
            -- A scene's name is the scene id of the objects it draws: the main scene's.
            name = "main",
            camera = shadowCamera(s, player),
            poi = "camera" .. (player - 1),
            viewport = "fullscreen",
            renderTargetSet = s.map.name .. "_rtSet",
            technique = s.map.shaderTechniqueName,
            flags = { "SHADOW_MAP" },
            enableClearColour = not s.map.isDepthFormatRT,
            enableClearDepthStencil = true,
        }
    end
    -- Once drawn, the pre-filtered maps are blurred before any scene samples them.
    if anyPreFiltered then
        scenes[#scenes + 1] = { name = "preFilterShadowMaps", callback = "PreFilterShadowMaps" }
    end
end

-- The shadow mask of one main camera, after its G-buffer (whose depth it reads) and before its
-- main scene. The pass covers its whole target, so only the one-player list draws it.
local function addShadowMaskScene(scenes, player)
    if shadowMaskName then
        scenes[#scenes + 1] = { name = "shadowMask", callback = "GenerateShadowMask", camera = "camera" .. (player - 1),
                                renderTargetSet = shadowMaskName }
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

-- The G-buffer and light scenes of one main camera; appended to `scenes` before its main scene.
-- Both share the main scene's camera and viewport, so they join its view: the view then draws
-- lights, and the light scene (whose name no object draws in) takes only light volumes.
local function addLightScenes(scenes, player, viewportName)
    scenes[#scenes + 1] = {
        name = "main",
        camera = "camera" .. (player - 1),
        viewport = viewportName,
        renderTargetSet = "gBuffer",
        technique = "gbuffer",
        scopes = { "player" .. player },
        flags = { "G_BUFFER" },
        enableClearColour = true,
        enableClearDepthStencil = true,
    }
    scenes[#scenes + 1] = {
        name = "lights",
        camera = "camera" .. (player - 1),
        viewport = viewportName,
        renderTargetSet = "lightBuffer",
        technique = "light",
        scopes = { "player" .. player },
        enableClearColour = true,
        enableClearDepthStencil = false, -- the G-buffer's depth tests the volumes
    }
end

-- Screen-space particle effects (boost speed lines, confetti, static): after a view's post chain
-- each player's "pfxScreen" scene draws that player's screen effects over its rectangle of the
-- back buffer. Its camera is never placed, so it stays at the origin looking down -Z, and effects
-- played at the identity are laid out in its view space. The scene's name, "PLAYER_n", is the
-- view the effects are shown to.
for player = 1, 4 do
    camera:declare{
        name = "screenCamera" .. (player - 1),
        perspective = { fov = 60, near = 0.1, far = 100, pixelAspect = 1.0 },
    }
end

local function screenEffectScene(player, viewportName)
    return {
        name = "PLAYER_" .. player,
        camera = "screenCamera" .. (player - 1),
        viewport = viewportName,
        renderTargetSet = "backbuffer",
        technique = "pfxScreen",
        sortType = "BackToFront",
        enableClear = false,
    }
end

-- The interface: after the post-processing, the UI's scenes draw over the whole back buffer with
-- the UI's orthographic camera (1280 x 720 units about the centre, set each frame by the UI), the
-- 3D elements first, the on-screen display last. They clear nothing.
camera:declare{
    name = "uiOrthoCamera",
    orthographic = { left = -640, top = 360, right = 640, bottom = -360, near = 0, far = 1000 },
}

local function addUIScenes(scenes)
    for _, name in ipairs({ "ui_3d", "ui_2d", "ui_osd" }) do
        scenes[#scenes + 1] = {
            name = name,
            camera = "uiOrthoCamera",
            renderTargetSet = "backbuffer",
            technique = name,
            sortType = "UIBackToFront2d",
            enableClear = false,
        }
    end
end

local msaa = { name = "msaa" }
addShadowScenes(msaa, 1)
addLightScenes(msaa, 1, "fullscreen")
addShadowMaskScene(msaa, 1)
msaa[#msaa + 1] = mainScene(1, "fullscreen", "main")
msaa[#msaa + 1] = postProcessScene(1, "fullscreen")
msaa[#msaa + 1] = screenEffectScene(1, "fullscreen")
addUIScenes(msaa)
scene:list(msaa)

for _, layout in ipairs(layoutOrder) do
    local scenes = { name = layout }
    local technique = layout == "fe" and "FEmain" or "main"
    for player = 1, #layouts[layout] do
        -- The front end's kart views take no shadows or light volumes: they draw no lit ground.
        if layout ~= "fe" then
            addShadowScenes(scenes, player)
            addLightScenes(scenes, player, layout .. "_p" .. player)
        end
        scenes[#scenes + 1] = mainScene(player, layout .. "_p" .. player, technique)
    end
    -- After every main scene: a view's chain reads only its own rectangle of "sceneColour".
    for player = 1, #layouts[layout] do
        scenes[#scenes + 1] = postProcessScene(player, layout .. "_p" .. player)
    end
    if layout ~= "fe" then
        for player = 1, #layouts[layout] do
            scenes[#scenes + 1] = screenEffectScene(player, layout .. "_p" .. player)
        end
    end
    addUIScenes(scenes)
    scene:list(scenes)
end
