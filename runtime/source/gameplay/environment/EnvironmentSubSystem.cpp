// The environment system: life cycle, rendering-state selection, the per-viewport blend and the
// parameter writes. Viewport blocks are plain copies owned here; what the render thread reads
// goes through the render interface's hand-over, and the scope writes through the display list.
#include "gameplay/environment/EnvironmentSubSystem.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"
#include "gameplay/environment/EnvironmentParameterBlocks.h"
#include "gameplay/environment/ScreenEffect.h"
#include "gameplay/environment/TrackRainVolumes.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "gameplay/presentation/CloudComponent.h"
#include "gameplay/presentation/CrowdComponent.h"
#include "gameplay/presentation/PodiumComponent.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "gameplay/GameModule.h"
#include "tasks/console/QeDebugConsole.h"

#include <cmath>
#include <cstring>

using namespace qevo;

namespace game {

// Turns the race, front-end and weather state into each viewport's light, fog, sky and
// post-process values. initialise takes the pool and opens a scope per viewport, the ready
// callback resolves parameter indices, and loadValues fetches the game values. Each update
// advances the wet amounts and the blur, then per viewport selects parameter sets, fills dry, wet
// and lightning targets, blends the current blocks towards them and writes the mix to the scope
// and the pending render frame. Flags set between updates by messages and callbacks steer the
// selection. synchronise, run while no update is in progress, hands the pending frame over and
// resolves the indices again when the renderer's layout changed.
const QeObjectTypeInfo EnvironmentSubSystem::typeInfo("EnvironmentSubSystem", "EnvironmentSubSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_environmentPools[] = {{"RENDER", "ROR_ERIRERAR"}};
const GameSubsystemPools EnvironmentSubSystem::pools = {s_environmentPools, 1};

EnvironmentRaceView::~EnvironmentRaceView() = default;
// The base answers describe a view that knows nothing, and the code below copes with each: no kart
// motion means no rain input, a null track name gives the default far clip, and a dry event starts
// no rain.
bool EnvironmentRaceView::readKartMotion(const Player&, EnvironmentKartMotion*) { return false; }
int32_t EnvironmentRaceView::getEventKartClass() { return 0; }
const char* EnvironmentRaceView::getEventTrackName() { return nullptr; }
bool EnvironmentRaceView::isWetEvent() { return false; }
bool EnvironmentRaceView::getCameraForward(uint32_t, EnvironmentVec4*) { return false; }
bool EnvironmentRaceView::getSceneLightDirection(EnvironmentVec4*) { return false; }
const PPDefinitionDatabaseEntry* EnvironmentRaceView::findScreenEffect(const char*) { return nullptr; }

// Indexed by the parameter enum: resolveViewportParameters stores the index found for entry p in
// parameters[p]. An entry added or moved here without the same change in the enum would send
// values to the wrong parameter.
static const char* const kParameterNames[kParamCount] = {
    "p_lightShadowColour", "p_lightMidColour", "p_lightColour", "p_lightIndirectColour", "p_fogRangesLow",
    "p_fogRangesHigh", "p_fogColourCenter", "p_fogColourSun", "p_fogColourOppSun", "p_waterColour1",
    "p_waterColour2", "p_reflColour1", "p_reflColour2", "p_reflColour3", "glare1_thresholds",
    "combine_blurScales", "avgCrt_blendSpeed", "bloomCrt_blendSpeed", "final_motion_mirrorMode",
    "final_motion_luminanceParams", "final_motion_vignAperture", "final_motion_vignColour", "final_motion_HDROn",
    "final_motion_warpEffect", "final_motion_rippleEffect", "final_motion_rippleEffect2",
    "final_motion_radialAperture", "radial_blur_radiusScale", "radial_blur2_radiusScale",
    "final_motion_radialIntensity", "colourGradingSt_stripsControl", "colourGradingSt_colourControl",
    "colourGradingSt_forceNeutral", "colourGradingSt_colourtex", "p_playerIDAsFlag", "p_playerIDAsCount",
    "p_ColourFree", "p_ColourOwned", "p_ColourDisowned", "p_ColourTeam1", "p_ColourTeam2", "p_ColourTeam3",
    "p_ColourTeam4", "p_feSunlight", "p_feSunColourScale", "p_feAmbient"};

static const char* const kRenderingStateNames[] = {"eRenderingStateDefault", "eRenderingStateFrontend",
                                                   "eRenderingStateGlobe",   "eRenderingStatePreRace",
                                                   "eRenderingStateRace",    "eRenderingStatePostRace"};

// Entries 0 to 2 go to the free, owned and disowned colours and 3 to 6 to the four team colours.
// updateTeamColour overwrites entry 3 + v for viewport v, so viewport 2 uses entry 5.
static const EnvironmentVec4 kInitialColours[7] = {{0.5f, 0.5f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f},
                                                    {1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f},
                                                    {0.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f},
                                                    {0.0f, 0.0f, 1.0f, 1.0f}};
static constexpr uint32_t kTeamColourBase = 3;
static constexpr float kDefaultFarClip = 4000.0f;
// Pi times 1/180: 90 degrees become about 1.5708 radians.
static constexpr float kDegreesToRadians = 3.1415927f * 0.0055555557f;
// While no colour-grading texture applies the strips stay at 0: no strip change shows.
static const EnvironmentVec4 kNeutralStrips = {0.0f, 0.0f, 0.0f, 0.0f};

// These positions index both the name table below and the values array of each light setup, so the
// three have to keep one order.
enum FrontEndLightValue : uint32_t { kLightDirX, kLightDirY, kLightDirZ, kLightSunColour, kLightSunScale, kLightAmbient };
static const char* const kFrontEndLightNames[6] = {"dirx", "diry", "dirz", "sunc", "suns", "amb"};
// The number is also part of the value names, as in "fe_character.lightsetup_2.sunc" for the
// globe's sun colour.
enum FrontEndLightSetup : int32_t { kLightSetupMenus = 0, kLightSetupAlternative = 1, kLightSetupGlobe = 2 };

const char* environmentParameterName(uint32_t parameter)
{
    return parameter < kParamCount ? kParameterNames[parameter] : nullptr;
}

const char* renderingStateName(int32_t state)
{
    return state >= 0 && state <= eRenderingStatePostRace ? kRenderingStateNames[state] : "eRenderingStateInvalid";
}

static EnvironmentVec4 vec(float x, float y, float z, float w)
{
    return EnvironmentVec4{x, y, z, w};
}

static float clampUnit(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// A handle whose value exists; null otherwise.
static GameValue* existingValue(const char* name)
{
    GameValue* value = getGameValue(name);
    return value != nullptr && value->getPayload() != nullptr ? value : nullptr;
}

// The payload is tested at each read, so a null handle and a handle without a value both give the
// fallback.
static float valueOr(const GameValue* value, float otherwise)
{
    return value != nullptr && value->getPayload() != nullptr ? value->asFloat() : otherwise;
}

// Reads the value by its payload type. Types other than bool, flag and int go through the float
// reading, so 0.25 counts as set; a missing value counts as not set.
static bool valueSet(const GameValue* value)
{
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    if (p == nullptr)
        return false;
    switch (p->getType()) {
    case GAME_VALUE_BOOL:
    case GAME_VALUE_FLAG:
        return value->asBool();
    case GAME_VALUE_INT:
        return value->asInt() != 0;
    default:
        return value->asFloat() != 0.0f;
    }
}

// A colour value's channels / 255 with `w` as the fourth lane; zeros when it is no colour.
static EnvironmentVec4 colourChannels(const GameValue* value, float w)
{
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    // The fourth lane keeps w even when the colour is missing, so a scale passed through it is not
    // lost with the colour.
    if (p == nullptr || p->getType() != GAME_VALUE_COLOUR)
        return vec(0.0f, 0.0f, 0.0f, w);
    const GameValueRgba c = static_cast<GameValueColour*>(p)->getPacked();
    // One over 255: channel 255 gives 1.0 and channel 51 gives 0.2.
    const float k = 0.003921569f;
    return vec(float(c.r) * k, float(c.g) * k, float(c.b) * k, w);
}

// Finds whose surroundings a viewport shows. The player on the controller of the same number comes
// first; a viewport without one, if it is on screen, takes the followed player or else the player
// on controller 0. With one viewport on screen and no second controller, viewport 1 gets null.
Player* selectViewportPlayer(EnvironmentRaceView& view, uint32_t viewport, uint32_t viewportCount)
{
    Player* player = view.findPlayerByController(int32_t(viewport));
    if (player != nullptr || viewport >= viewportCount)
        return player;
    bool followsObject = false;
    Player* followed = view.findFollowedPlayer(viewport, &followsObject);
    // When the viewport does follow an object, the answer stands even if it is null; controller 0
    // is not tried then.
    return followsObject ? followed : view.findPlayerByController(0);
}

// Steps a change of strip that lasts one second. from holds the old strip until the timer is full:
// with from 2, wanted 5 and dt 0.25 the timer reads 0.25, 0.5 and 0.75, and the fourth step sets
// from to 5 and the timer to 0. A different wanted value on the way changes to without restarting
// the timer.
void advanceColourStripe(ColourStripePair* pair, float wanted, float dt)
{
    pair->to = wanted;
    if (pair->from == wanted)
        return;
    pair->timer += dt;
    if (pair->timer >= 1.0f) {
        pair->from = wanted;
        pair->timer = 0.0f;
    }
}

EnvironmentViewport::EnvironmentViewport()
{
    // kMissing makes writeViewportParameters drop its writes until the scope has delivered its
    // names.
    for (uint16_t& p : parameters)
        p = EnvironmentParameterNames::kMissing;
    memset(&currentDryLighting, 0, sizeof(currentDryLighting));
    currentWetLighting = outputLighting = currentDryLighting;
    memset(&currentDrySky, 0, sizeof(currentDrySky));
    currentWetSky = outputSky = currentDrySky;
}

// --- Life cycle ---

EnvironmentSubSystem::EnvironmentSubSystem()
{
    // Invalid also marks a viewport that no update has given a state, which lets
    // resetParameterDefaults reset it even without a local player.
    for (int32_t& s : renderingState)
        s = eRenderingStateInvalid;
    for (uint32_t i = 0; i < 7; ++i)
        colourTable[i] = kInitialColours[i];
    resetEnvironmentDefaults(&defaultBlock);
    resetSpeedEffectTable(&speedEffects);
    // Has to follow resetSpeedEffectTable, which fills the point copied here.
    for (EnvironmentViewport& vp : viewports)
        vp.speedEffect = speedEffects.points[kSpeedClass1000cc][kSpeedPointMin];
    // The subscriptions get their names and handlers here but reach the bus in initialise, where
    // it may still be absent.
    raceFlowSubscriptions[0].name = "RACE_FLOW_INITIALISE";
    raceFlowSubscriptions[0].bind<EnvironmentSubSystem, &EnvironmentSubSystem::onRaceFlowIgnored>(this);
    raceFlowSubscriptions[1].name = "RACE_FLOW_UNINITIALISE";
    raceFlowSubscriptions[1].bind<EnvironmentSubSystem, &EnvironmentSubSystem::onRaceFlowIgnored>(this);
    raceFlowSubscriptions[2].name = "RACE_FLOW_FINISHED";
    raceFlowSubscriptions[2].bind<EnvironmentSubSystem, &EnvironmentSubSystem::onRaceFinished>(this);
    raceFlowSubscriptions[3].name = "RACE_FLOW_RESTART";
    raceFlowSubscriptions[3].bind<EnvironmentSubSystem, &EnvironmentSubSystem::onRaceRestart>(this);
    raceFlowSubscriptions[4].name = "RACE_FLOW_BEGIN";
    raceFlowSubscriptions[4].bind<EnvironmentSubSystem, &EnvironmentSubSystem::onStartSequenceBegin>(this);
    raceFlowSubscriptions[5].name = "RACE_FLOW_START";
    raceFlowSubscriptions[5].bind<EnvironmentSubSystem, &EnvironmentSubSystem::onRaceStart>(this);
    trackSpaceSubscriptions[0].name = "TRACKSPACEPOSTINITIALISE";
    trackSpaceSubscriptions[0].bind<EnvironmentSubSystem, &EnvironmentSubSystem::onTrackSpaceReady>(this);
    trackSpaceSubscriptions[1].name = "TRACKSPACEPREUNINITIALISE";
    trackSpaceSubscriptions[1].bind<EnvironmentSubSystem, &EnvironmentSubSystem::onTrackSpaceLeaving>(this);
}

EnvironmentSubSystem::~EnvironmentSubSystem()
{
    // Runs before the record lists are deleted below, because the three parameter sets are
    // released into them.
    shutdown();
    for (EnvironmentViewport& vp : viewports) {
        // Scopes are closed through the port, so this loop has to finish before the port is
        // deleted.
        if (renderPort != nullptr)
            renderPort->closeScope(vp.scope);
        vp.scope = nullptr;
    }
    // A port that initialise did not make belongs to someone else and is left alone.
    if (ownsPort)
        qeDeleteFromPoolAndNull(renderPool, renderPort);
    if (crowds != nullptr)
        qeDeleteFromPoolAndNull(renderPool, crowds);
    if (clouds != nullptr)
        qeDeleteFromPoolAndNull(renderPool, clouds);
    if (recordLists != nullptr)
        qeDeleteFromPoolAndNull(renderPool, recordLists);
    if (rainCells != nullptr)
        qeDeleteFromPoolAndNull(renderPool, rainCells);
    if (rainVolumes != nullptr)
        qeDeleteFromPoolAndNull(renderPool, rainVolumes);
    QeDebugConsole::unregisterCommands(this);
    if (renderPool != nullptr)
        qeTraceChannel("GAME", "EnvironmentSubSystem: unloading data\n");
    // The subscriptions are members of this object, so they are cancelled before the bus could
    // deliver a message to a system that is gone.
    for (MessageSubscription& s : raceFlowSubscriptions)
        s.cancel();
    for (MessageSubscription& s : trackSpaceSubscriptions)
        s.cancel();
}

const QeObjectTypeInfo* EnvironmentSubSystem::getType() const
{
    return &typeInfo;
}

// Can run again after shutdown: pool objects, scopes, subscriptions and flow callbacks are made
// where they are still missing, while the first-frame flag and the parameter defaults are reset
// each time.
QEerrno EnvironmentSubSystem::initialise()
{
    // A missing pool answers 14, as for every game system.
    QeIAllocPool* taken[1] = {};
    const QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    renderPool = taken[0];
    if (renderPort == nullptr) {
        renderPort = createEnvironmentRendererPort(*renderPool);
        // Remembers that the port was made here, which is what allows the destructor to delete it.
        ownsPort = renderPort != nullptr;
    }
    if (crowds == nullptr)
        crowds = qeNewFromPool<QeArray<CrowdComponent*>>(renderPool, *renderPool);
    if (clouds == nullptr) {
        clouds = qeNewFromPool<QeArray<CloudComponent*>>(renderPool, *renderPool);
        // Room for the most clouds addCloud accepts is taken at once.
        if (clouds != nullptr)
            clouds->reserve(kMaxClouds);
    }
    if (recordLists == nullptr)
        recordLists = qeNewFromPool<EnvironmentRecordLists>(renderPool, *renderPool);
    if (rainCells == nullptr)
        rainCells = qeNewFromPool<RainCellSet>(renderPool, *renderPool);
    if (rainVolumes == nullptr)
        rainVolumes = qeNewFromPool<QeArray<RainVolume>>(renderPool, *renderPool);
    renderInterface.setPool(*renderPool);
    for (uint32_t v = 0; v < kViewports; ++v) {
        EnvironmentViewport& vp = viewports[v];
        // Viewport 0 gets "player1". The ready callback reports a scope by this name and
        // resolveViewportParameters compares it with the stored text, so both sides depend on the
        // same format.
        qeStringFormat(vp.scopeName, sizeof(vp.scopeName), "player%u", v + 1);
        if (vp.scope == nullptr && renderPort != nullptr)
            vp.scope = renderPort->openScope(vp.scopeName, *this);
    }
    QeDebugConsole::registerCommand("ht", "Toggle HDR.", "", &EnvironmentSubSystem::onToggleHdr, this);
    QeDebugConsole::registerCommand("dt", "Toggle Default settings.", "", &EnvironmentSubSystem::onToggleDefault, this);
    QeDebugConsole::registerCommand("rainyday", "Toggle forced rain effect.", "", &EnvironmentSubSystem::onToggleForcedRain, this);
    QeDebugConsole::registerCommand("dbtr", "Toggle Rendering State Display", "",
                                    &EnvironmentSubSystem::onToggleRenderingStates, this);
    // The flag is set once a bus exists, so an initialise without one leaves the subscribing to
    // the next call. shutdown does not clear it, and the subscriptions last until the destructor.
    if (!subscribed) {
        if (GameMessageBus* bus = GameMessageBus::get()) {
            for (MessageSubscription& s : raceFlowSubscriptions)
                bus->subscribe(s.name, &s);
            for (MessageSubscription& s : trackSpaceSubscriptions)
                bus->subscribe(s.name, &s);
            subscribed = true;
        }
    }
    firstFrame = true;
    resetParameterDefaults();
    if (uiSystem != nullptr && !globeCallbacks) {
        uiSystem->addFlowCallback("TriggerGlobeStart", &EnvironmentSubSystem::onGlobeStart, this);
        uiSystem->addFlowCallback("TriggerGlobeEnd", &EnvironmentSubSystem::onGlobeEnd, this);
        globeCallbacks = true;
    }
    active = 1;
    // Crowds, clouds and record lists are required. A missing port, rain cell set or volume list
    // is not reported, and the code that uses them tests for null.
    return crowds != nullptr && clouds != nullptr && recordLists != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno EnvironmentSubSystem::registerComponentTypes()
{
    // With no factories or no pool there is nothing to register, which counts as success.
    if (componentFactories == nullptr || renderPool == nullptr)
        return QE_OK;
    // The braced list is evaluated completely before the loop starts, so all three registrations
    // are attempted even when the first fails; the first error in list order is then returned.
    for (const QEerrno err : {registerCloudComponentFactory(*componentFactories, *renderPool, this),
                              registerCrowdComponentFactory(*componentFactories, *renderPool, this),
                              registerPodiumComponentFactory(*componentFactories, *renderPool, podiumList())})
        if (err != QE_OK)
            return err;
    return QE_OK;
}

SequencerSystem* EnvironmentSubSystem::podiumList() const
{
    return owner != nullptr ? owner->findSystem<SequencerSystem>() : nullptr;
}

// Safe to repeat, as the destructor does after an explicit call: globeCallbacks prevents a second
// removal.
QEerrno EnvironmentSubSystem::shutdown()
{
    if (uiSystem != nullptr && globeCallbacks) {
        uiSystem->removeFlowCallback("TriggerGlobeStart", &EnvironmentSubSystem::onGlobeStart, this);
        uiSystem->removeFlowCallback("TriggerGlobeEnd", &EnvironmentSubSystem::onGlobeEnd, this);
    }
    globeCallbacks = false;
    // These pointers may lead to the globe, front-end or default set, so they are cleared before
    // those sets are released.
    for (auto& sets : parameterSet)
        sets[0] = sets[1] = sets[2] = nullptr;
    if (recordLists != nullptr) {
        globeSet.release(*recordLists);
        frontEndSet.release(*recordLists);
        defaultSet.release(*recordLists);
    }
    return QE_OK;
}

// The order matters: takeValueHandles must come before loadSpeedEffectValues, which reads the
// timing values through those handles. The rain values go into the pending frame first, then the
// request for the shared rain mesh is queued.
void EnvironmentSubSystem::loadValues()
{
    renderInterface.loadRainValues();
    renderInterface.postRainRequest(kRainMeshShared);
    takeValueHandles();
    if (recordLists != nullptr) {
        defaultSet.load(*recordLists, "track_space", "track_default", renderPool);
        frontEndSet.load(*recordLists, "track_space_frontend", "track_frontend", renderPool);
        globeSet.load(*recordLists, "track_space_frontend_globe", "track_globe", renderPool);
    }
    currentLightSetup = kLightSetupMenus;
    takeSpeedEffectValues(&speedEffectValues);
    loadSpeedEffectValues();
}

// Called from loadValues and again in each update, so an edited timing or speed-effect value takes
// effect without another load.
void EnvironmentSubSystem::loadSpeedEffectValues()
{
    applyTimingValues();
    readSpeedEffectValues(speedEffectValues, &speedEffects);
}

void EnvironmentSubSystem::takeValueHandles()
{
    // Handles without a value are stored as null, which the readers treat as missing, so no value
    // in this list is required.
    blendSpeedValue = existingValue("track_space.Parameters Blend Speed");
    tuningModeValue = existingValue("track_space.Tunning Mode");
    lightningFlashValue = existingValue("track_space.Lightning Flash");
    force2pValue = existingValue("track_space.force2p");
    force4pValue = existingValue("track_space.force4p");
    cloudValues.dryScale = existingValue("clouds.wetweather.dry scale");
    cloudValues.wetScale = existingValue("clouds.wetweather.wet scale");
    cloudValues.wetDryCurve = existingValue("clouds.wetweather.wetdryxfrm");
    cloudValues.wetColour = existingValue("clouds.wetweather.wetcolour");
    cloudValues.dryColour = existingValue("clouds.wetweather.drycolour");
    wetTransitionValue = existingValue("track_space.Wet weather transition time");
    trackWetInValue = existingValue("track_space.Wet track IN time");
    trackWetOutValue = existingValue("track_space.Wet track OUT time");
    debugTriggerValue = existingValue("postprocess_debug.trigger");
    debugEffectValue = existingValue("postprocess_debug.effectName");
    debugQuadValue = existingValue("postprocess_debug.quad");
    for (uint32_t s = 0; s < 3; ++s) {
        for (uint32_t i = 0; i < 6; ++i) {
            char name[64];
            // Setup 0 and light value 3 give "fe_character.lightsetup_0.sunc".
            qeStringFormat(name, sizeof(name), "fe_character.lightsetup_%u.%s", s, kFrontEndLightNames[i]);
            lightSetups[s].values[i] = existingValue(name);
        }
    }
}

void EnvironmentSubSystem::applyTimingValues()
{
    // Each setting falls back on its own present value, so a missing game value leaves the last
    // one in force and not zero.
    blendSpeed = valueOr(blendSpeedValue, blendSpeed);
    wetTransitionTime = valueOr(wetTransitionValue, wetTransitionTime);
    trackWetInTime = valueOr(trackWetInValue, trackWetInTime);
    trackWetOutTime = valueOr(trackWetOutValue, trackWetOutTime);
}

// --- Flags and race flow ---

void EnvironmentSubSystem::setFrontEnd(bool on)
{
    if (on) {
        // The stage flags give way to the front end. Turning the front end off brings none of them
        // back.
        globe = preRace = postRace = false;
        frontEnd = true;
        return;
    }
    frontEnd = false;
    if (raceView != nullptr)
        raceView->leaveFrontEnd();
}

void EnvironmentSubSystem::setPopupBackdrop(bool on)
{
    // In the front end the blur fades in and out; elsewhere it is simply on or off.
    if (on) {
        feBlurActive = true;
        if (frontEnd)
            feBlurTarget = 1.0f;
    } else if (frontEnd) {
        // feBlurActive stays set so that the blur can fade out; advanceFrontEndBlur clears it when
        // the value reaches 0.
        feBlurTarget = 0.0f;
    } else {
        feBlurActive = false;
    }
}

void EnvironmentSubSystem::setPreRace(bool on)
{
    preRace = on;
    if (on)
        frontEnd = postRace = false;
}

// Argument 2 picks the alternative setup, which is index 1, and any other argument picks the
// menus. The globe's light is not chosen here: updateFrontEndLight takes it while the globe flag
// is set.
void EnvironmentSubSystem::selectFrontEndLightSetup(int32_t setup)
{
    currentLightSetup = setup == 2 ? kLightSetupAlternative : kLightSetupMenus;
}

// Static because the UI system calls it with the untyped pointer given to addFlowCallback, which
// is this system.
void EnvironmentSubSystem::onGlobeStart(void* system)
{
    EnvironmentSubSystem& self = *static_cast<EnvironmentSubSystem*>(system);
    self.globe = true;
    self.frontEnd = self.preRace = self.postRace = false;
}

void EnvironmentSubSystem::onGlobeEnd(void* system)
{
    static_cast<EnvironmentSubSystem*>(system)->globe = false;
}

void EnvironmentSubSystem::prepareTrack()
{
    resetParameterDefaults();
    // Makes the next update write adaptation speeds of 1, so the new track's exposure does not
    // creep in from the previous scene's.
    firstFrame = true;
    preRace = postRace = false;
}

void EnvironmentSubSystem::unloadTrack()
{
    colourGradingTexture = nullptr;
    // Cleared together with the texture, so that after the next synchronise the render side no
    // longer follows the old track's material.
    renderInterface.setColourGradingMaterial(0);
    qeTraceChannel("GAME", "EnvironmentSubSystem: unloading data\n");
    preRace = postRace = false;
    dropRainCells();
}

void EnvironmentSubSystem::dropRainCells()
{
    if (rainCells != nullptr && rainCells->isPrepared()) {
        // The cells are dropped before the volume list they were prepared from is cleared. The
        // request to the render side is posted when there were prepared cells and not otherwise.
        rainCells->drop();
        renderInterface.postRainRequest(kRainMeshDropCells);
    }
    if (rainVolumes != nullptr)
        rainVolumes->clear();
}

// Resets the parameters and the far clip for the new track, then prepares its rain cells. Cells
// that are already prepared are kept, so unloadTrack has to drop the old ones before a new track
// can get its own.
void EnvironmentSubSystem::onTrackSpaceReady(const GameMessageHeader*)
{
    prepareTrack();
    setFarClipSetting(raceView != nullptr ? raceView->getEventTrackName() : nullptr);
    TrackSpaceSystem* system = TrackSpaceSystem::getInstance();
    const TrackSpace* space = system != nullptr ? system->getTrackSpace(0) : nullptr;
    if (space == nullptr || rainCells == nullptr || rainCells->isPrepared())
        return;
    // A temporary list; prepareRainCells copies it into the system's own array, which outlives
    // this call. A failure is traced and the track goes on without prepared cells.
    QeArray<RainVolume> volumes(*renderPool);
    QEerrno err = collectRainVolumes(*space, &volumes);
    if (err == QE_OK)
        err = prepareRainCells(volumes.begin(), volumes.size());
    if (err != QE_OK)
        qeTraceChannel("GAME", "EnvironmentSubSystem: rain cells not prepared (%d)\n", int(err));
    else
        qeTraceChannel("GAME", "EnvironmentSubSystem: %u rain cells under %u covered volumes\n",
                       rainCells->getCellCount(), volumes.size());
}

void EnvironmentSubSystem::onTrackSpaceLeaving(const GameMessageHeader*)
{
    unloadTrack();
}

// Fails before initialise has made the cell set and the volume list, and succeeds without touching
// anything when cells exist already. It uses the rain values of the pending frame, so loadValues
// should have run before it.
QEerrno EnvironmentSubSystem::prepareRainCells(const RainVolume* volumes, uint32_t count)
{
    if (rainCells == nullptr || rainVolumes == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (rainCells->isPrepared())
        return QE_OK;
    // prepare is given a pointer into this member array, so the volumes are copied here and not
    // taken from the caller's storage. Reserving first reports lack of memory before anything is
    // copied.
    rainVolumes->clear();
    if (rainVolumes->reserve(count) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t i = 0; i < count; ++i)
        rainVolumes->pushBack(volumes[i]);
    return rainCells->prepare(rainVolumes->begin(), rainVolumes->size(), renderInterface.pending().rain);
}

void EnvironmentSubSystem::onRaceFinished(const GameMessageHeader*)
{
    frontEnd = preRace = false;
    postRace = true;
    // Local players' blocks return to the defaults, so a post-race look that is blended starts
    // from those and not from the race's last light.
    resetLocalViewports();
}

void EnvironmentSubSystem::onRaceStart(const GameMessageHeader*)
{
    // Clears preRace alone; the other stage flags are changed when the argument is true.
    setPreRace(false);
    if (raceView != nullptr && raceView->isWetEvent())
        beginWetWeather();
}

void EnvironmentSubSystem::onRaceRestart(const GameMessageHeader*)
{
    // This starts the fade-out and does not stop the rain at once: wetActive stays set until
    // advanceWetWeather has brought the amount down to 0.
    if (wetActive)
        endWetWeather();
    preRace = postRace = false;
    resetLocalViewports();
}

void EnvironmentSubSystem::resetLocalViewports()
{
    for (uint32_t v = 0; v < kViewports; ++v) {
        if (raceView != nullptr && raceView->findPlayerByController(int32_t(v)) != nullptr)
            resetViewportBlocks(viewports[v]);
    }
}

// Resets the blocks that blending starts from. The output blocks keep their contents until the
// next updateViewport mixes them again, unless the caller copies them as resetParameterDefaults
// does.
void EnvironmentSubSystem::resetViewportBlocks(EnvironmentViewport& vp)
{
    vp.currentDryLighting = defaultBlock.dryLighting;
    vp.currentDrySky = defaultBlock.drySky;
    vp.currentWetLighting = defaultBlock.wetLighting;
    vp.currentWetSky = defaultBlock.wetSky;
    vp.screenEffect[0] = '\0';
    vp.screenEffectTime = 0.0f;
    vp.speedEffectActive = false;
}

void EnvironmentSubSystem::resetParameterDefaults()
{
    resetEnvironmentDefaults(&defaultBlock);
    for (auto& sets : parameterSet)
        sets[0] = sets[1] = sets[2] = nullptr;
    for (uint32_t v = 0; v < kViewports; ++v) {
        EnvironmentViewport& vp = viewports[v];
        // Before the first update no viewport has a player yet; every one starts from the defaults.
        const bool local = raceView == nullptr || raceView->findPlayerByController(int32_t(v)) != nullptr;
        // A viewport without a local player is passed over once it has a state, so it keeps the
        // picture it has.
        if (!local && renderingState[v] != eRenderingStateInvalid)
            continue;
        resetViewportBlocks(vp);
        // The outputs are reset too, because updateViewport hands outputSky over unchanged for a
        // viewport without a player.
        vp.outputLighting = vp.currentDryLighting;
        vp.outputSky = vp.currentDrySky;
        vp.colourControl = vec(1.0f, 1.0f, 0.0f, 0.0f);
    }
    feBlurActive = false;
}

QEerrno EnvironmentSubSystem::onToggleHdr(const QeConsoleArgList&, void* context)
{
    EnvironmentSubSystem& self = *static_cast<EnvironmentSubSystem*>(context);
    self.hdrEnabled = !self.hdrEnabled;
    return QE_OK;
}

QEerrno EnvironmentSubSystem::onToggleDefault(const QeConsoleArgList&, void* context)
{
    EnvironmentSubSystem& self = *static_cast<EnvironmentSubSystem*>(context);
    // The switch ranks below the globe and the front end in selectSets, so it shows when neither
    // of them is on.
    self.forceDefault = !self.forceDefault;
    return QE_OK;
}

// --- Wet weather ---

void EnvironmentSubSystem::restartCloudAnimations()
{
    for (uint32_t i = 0; i < getCloudCount(); ++i)
        (*clouds)[i]->restartAnimation();
}

void EnvironmentSubSystem::beginWetWeather()
{
    restartCloudAnimations();
    trackWetActive = true;
    wetActive = true;
    wetFadingIn = true;
    wetFadingOut = false;
}

// Both active flags stay set. advanceWetWeather clears each when its own amount reaches 0, and
// with different times that happens in different updates.
void EnvironmentSubSystem::endWetWeather()
{
    restartCloudAnimations();
    wetFadingIn = false;
    wetFadingOut = true;
}

void EnvironmentSubSystem::advanceWetWeather(float dt)
{
    // The share of the transition covered by this step: dt 0.5 with a time of 10 gives 0.05, so 20
    // steps cover the whole range. A time of 0 or less gives 1, which completes the change in one
    // step.
    const float rain = wetTransitionTime > 0.0f ? dt / wetTransitionTime : 1.0f;
    if (!wetActive) {
        wetAmount = 0.0f;
    } else if (wetFadingIn) {
        wetAmount = wetAmount + rain > 1.0f ? 1.0f : wetAmount + rain;
    } else if (wetFadingOut) {
        wetAmount -= rain;
        if (wetAmount <= 0.0f) {
            wetAmount = 0.0f;
            wetActive = false;
        }
    }
    // The track's wetness has its own times in and out. wetFadingOut stays set after the rain's
    // own amount has reached 0, so a track with a longer time goes on drying.
    if (!trackWetActive) {
        trackWetAmount = 0.0f;
    } else if (wetFadingIn) {
        const float in = trackWetInTime > 0.0f ? dt / trackWetInTime : 1.0f;
        trackWetAmount = trackWetAmount + in > 1.0f ? 1.0f : trackWetAmount + in;
    } else if (wetFadingOut) {
        trackWetAmount -= trackWetOutTime > 0.0f ? dt / trackWetOutTime : 1.0f;
        if (trackWetAmount <= 0.0f) {
            trackWetAmount = 0.0f;
            trackWetActive = false;
        }
    }
}

// --- Crowds and effects ---

void EnvironmentSubSystem::setViewportEffect(int32_t localPlayer, const char* effect)
{
    if (localPlayer < 0 || localPlayer >= int32_t(kViewports) || effect == nullptr)
        return;
    EnvironmentViewport& vp = viewports[localPlayer];
    qeStringCopy(vp.screenEffect, effect, sizeof(vp.screenEffect));
    // The time restarts even when the same effect is set again.
    vp.screenEffectTime = 0.0f;
}

// Stores the pointer without owning the cloud, and update calls every stored cloud, so a component
// must be removed before it is destroyed. Adding one twice succeeds without a second entry, and a
// full list answers QE_ENOMEM.
QEerrno EnvironmentSubSystem::addCloud(CloudComponent* cloud)
{
    if (clouds == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (clouds->find(cloud) >= 0)
        return QE_OK;
    if (clouds->size() >= kMaxClouds)
        return qeSetErrno(QE_ENOMEM);
    return clouds->pushBack(cloud);
}

void EnvironmentSubSystem::removeCloud(CloudComponent* cloud)
{
    if (clouds != nullptr && clouds->find(cloud) >= 0)
        clouds->removeValue(cloud);
}

uint32_t EnvironmentSubSystem::getCloudCount() const
{
    return clouds != nullptr ? clouds->size() : 0;
}

CloudComponent* EnvironmentSubSystem::getCloud(uint32_t i) const
{
    return i < getCloudCount() ? (*clouds)[i] : nullptr;
}

QEerrno EnvironmentSubSystem::addCrowd(CrowdComponent* crowd)
{
    if (crowds == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Unlike the clouds, the crowds have no fixed limit here.
    return crowds->findOrAppend(crowd);
}

void EnvironmentSubSystem::removeCrowd(CrowdComponent* crowd)
{
    if (crowds != nullptr && crowds->find(crowd) >= 0)
        crowds->removeValue(crowd);
}

// The result points into the array itself, so it should be fetched again after a crowd has been
// added or removed.
CrowdComponent* const* EnvironmentSubSystem::getCrowds() const
{
    return crowds != nullptr && !crowds->isEmpty() ? crowds->begin() : nullptr;
}

uint32_t EnvironmentSubSystem::getCrowdCount() const
{
    return crowds != nullptr ? crowds->size() : 0;
}

// --- Scopes ---

void EnvironmentSubSystem::synchronise(qevo::QeRnSceneManager* sceneManager, qevo::QeGfxDX11* device,
                                       qevo::QeRenderer* renderer)
{
    // The hand-over stands first in the condition so that it also happens without a port; the port
    // matters just for resolving the names again.
    if (!renderInterface.synchronise(sceneManager, device, renderer) || renderPort == nullptr)
        return;
    for (EnvironmentViewport& vp : viewports)
        renderPort->resolveAgain(vp.scope, *this);
}

void EnvironmentSubSystem::onScopeReady(const char* name, const EnvironmentParameterNames& names)
{
    resolveViewportParameters(name, names);
}

void EnvironmentSubSystem::resolveViewportParameters(const char* name, const EnvironmentParameterNames& names)
{
    for (EnvironmentViewport& vp : viewports) {
        if (name == nullptr || strcmp(vp.scopeName, name) != 0)
            continue;
        // All entries are rewritten, so a parameter that has left the layout becomes kMissing and
        // does not keep an old index. A scope name that matches no viewport changes nothing.
        for (uint32_t p = 0; p < kParamCount; ++p)
            vp.parameters[p] = names.findByName(kParameterNames[p]);
        return;
    }
}

const TrackSpaceEnvironmentSet* EnvironmentSubSystem::getParameterSet(uint32_t v, uint32_t which) const
{
    // which is 0 for dry, 1 for wet and 2 for lightning; anything beyond gives null.
    return v < kViewports && which < 3 ? parameterSet[v][which] : nullptr;
}

// --- Far clip ---

void EnvironmentSubSystem::setFarClipSetting(const char* name)
{
    // The mask starts at 0, the state in which updateFarClip uses the default, so each early
    // return below leaves the default in force.
    farClipMask = 0;
    for (GameValue*& v : farClipValues)
        v = nullptr;
    if (name == nullptr)
        return;
    GameValueCollection settings("far_clip_planes", "track_setting");
    bool found = false;
    GameValueCollection record = settings.findRecord(name, &found);
    if (!found)
        return;
    static const char* const names[3] = {"far_clip_1p_win", "far_clip_2p_win", "far_clip_4p_win"};
    bool all = true;
    for (uint32_t i = 0; i < 3; ++i) {
        GameValue* value = record.findValue(names[i]);
        farClipValues[i] = value != nullptr && value->getPayload() != nullptr ? value : nullptr;
        all = all && farClipValues[i] != nullptr;
    }
    // All or nothing: one missing value out of three keeps the mask at 0, so a track never mixes
    // its own distances with the default.
    farClipMask = all ? 0xFFFFFFFFu : 0u;
}

void EnvironmentSubSystem::updateFarClip()
{
    // The mask either keeps the viewport count or makes it 0. Two viewports with a full mask
    // select the second value; with mask 0 no case matches and the far clip is 4000. Three
    // viewports share the setting for four.
    const uint32_t layout = viewportCount & farClipMask;
    const GameValue* chosen = nullptr;
    if (layout == 1)
        chosen = farClipValues[0];
    else if (layout == 2)
        chosen = farClipValues[1];
    else if (layout == 3 || layout == 4)
        chosen = farClipValues[2];
    farClip = chosen != nullptr ? chosen->asFloat() : kDefaultFarClip;
    if (raceView != nullptr)
        raceView->setFarClip(farClip);
}

// --- The frame ---

void EnvironmentSubSystem::updateFrontEndLight()
{
    // A negative setup means none is selected, and the light keeps its last values.
    if (currentLightSetup < 0)
        return;
    const EnvironmentFrontEndLight& light = lightSetups[globe ? kLightSetupGlobe : currentLightSetup];
    const float ax = valueOr(light.values[kLightDirX], 0.0f) * kDegreesToRadians;
    const float ay = valueOr(light.values[kLightDirY], 0.0f) * kDegreesToRadians;
    const float az = valueOr(light.values[kLightDirZ], 0.0f) * kDegreesToRadians;
    // (0, 0, 1) turned about x, then y, then z.
    float x = 0.0f, y = -std::sin(ax), z = std::cos(ax);
    // x1 is kept apart because the next line still needs the old x; x2 below does the same for y.
    // Angles of 90, 0, 0 turn the start vector into (0, -1, 0), and 0, 90, 0 into (1, 0, 0).
    const float x1 = x * std::cos(ay) + z * std::sin(ay);
    z = -x * std::sin(ay) + z * std::cos(ay);
    x = x1;
    const float x2 = x * std::cos(az) - y * std::sin(az);
    y = x * std::sin(az) + y * std::cos(az);
    feSunlight = vec(x2, y, z, 0.0f);
    // The scale is not multiplied in here; it travels in the fourth lane of both the sun colour
    // and the ambient colour.
    const float scale = valueOr(light.values[kLightSunScale], 0.0f);
    feSunColourScale = colourChannels(light.values[kLightSunColour], scale);
    feAmbient = colourChannels(light.values[kLightAmbient], scale);
}

// The order carries the data: player counts and values first, then the wet amounts, then clouds,
// crowds, far clip and blur, and last the viewports, which read all of these. Without a race view
// both counts are 0 and no viewport has a player.
QEerrno EnvironmentSubSystem::update(float dt)
{
    localPlayerCount = raceView != nullptr ? raceView->countLocalPlayers() : 0;
    viewportCount = raceView != nullptr ? raceView->countViewports() : 0;
    updateFrontEndLight();
    loadSpeedEffectValues();
    // Must follow loadSpeedEffectValues, which sets blendSpeed from its value again. At 100 each
    // step of 0.01 seconds or more gives a weight of 1, so blended changes show at once while
    // tuning.
    if (valueSet(tuningModeValue))
        blendSpeed = 100.0f;
    advanceWetWeather(dt);
    EnvironmentRenderFrame& frame = renderInterface.pending();
    frame.wetAmount = wetAmount;
    frame.forcedRain = forcedRain;
    for (uint32_t i = 0; i < getCloudCount(); ++i)
        (*clouds)[i]->applyWetness(wetAmount);
    for (uint32_t i = 0; i < getCrowdCount(); ++i)
        (*crowds)[i]->update(dt);
    updateFarClip();
    advanceFrontEndBlur(dt);
    for (uint32_t v = 0; v < kViewports; ++v) {
        Player* player = raceView != nullptr ? selectViewportPlayer(*raceView, v, viewportCount) : nullptr;
        updateViewport(v, player, dt);
        updateTeamColour(v, player);
        updateRainInput(v, player);
    }
    frame.frontEnd = frontEnd;
    frame.localPlayerCount = localPlayerCount;
    // Cleared after the loop, so that all viewports write their adaptation speeds under the same
    // first-frame rule.
    firstFrame = false;
    // The cell set posts into the same queue that the next synchronise hands over.
    if (rainCells != nullptr)
        rainCells->buildNext(renderInterface.rainMeshQueue());
    postProcessDebug();
    return QE_OK;
}

void EnvironmentSubSystem::updateTeamColour(uint32_t v, const Player* player)
{
    const int32_t team = player != nullptr && player->raceData != nullptr ? player->raceData->teamIndex : -1;
    // A player without a team leaves the entry with its last colour.
    if (team < 0)
        return;
    char name[48];
    qeStringFormat(name, sizeof(name), "teams.colours.team_id_%i", team);
    // Team 2 in viewport 1 stores "teams.colours.team_id_2" in entry 4. The viewport's own
    // parameters were written just before, so a changed colour reaches its scope at the next
    // update.
    colourTable[kTeamColourBase + v] = colourChannels(existingValue(name), 1.0f);
}

void EnvironmentSubSystem::updateRainInput(uint32_t v, const Player* player)
{
    RainViewportInput& input = renderInterface.pending().rainInputs[v];
    EnvironmentKartMotion kart;
    input.hasInput = player != nullptr && raceView != nullptr && raceView->readKartMotion(*player, &kart);
    // The old position and lean stay in the frame, so readers must test hasInput first.
    if (!input.hasInput)
        return;
    input.kartPosition = kart.position;
    input.leanInput = -kart.speed;
}

// What selectSets decides for one viewport in one frame. With fetched alone the sets are blended
// in over time, with switchAtOnce they replace the current blocks in one step, and with neither
// the targets are the defaults.
struct EnvironmentSubSystem::Selection {
    int32_t state = eRenderingStateInvalid;
    EnvironmentVolumeView volume;
    const TrackSpaceEnvironmentSet* sets[3] = {}; // dry, wet, lightning
    bool fetched = false;     // sets were chosen this frame
    bool switchAtOnce = false; // steps before the race's own blend
};

// The first match wins: globe, front end, forced default, then the volume the kart is in. Within a
// volume the pre-race or post-race set is preferred, and its dry, wet and lightning sets serve
// otherwise.
EnvironmentSubSystem::Selection EnvironmentSubSystem::selectSets(Player* player)
{
    Selection s;
    // Puts one set in all three roles, so rain and lightning bring in no other set while it is
    // chosen.
    auto all = [&s](int32_t state, const TrackSpaceEnvironmentSet* set) {
        s.state = state;
        s.sets[0] = s.sets[1] = s.sets[2] = set;
        s.fetched = s.switchAtOnce = true;
    };
    if (globe) {
        all(eRenderingStateGlobe, &globeSet);
        return s;
    }
    if (frontEnd) {
        all(eRenderingStateFrontend, &frontEndSet);
        return s;
    }
    if (forceDefault) {
        all(eRenderingStateDefault, &defaultSet);
        return s;
    }
    EnvironmentVolumeView volume;
    const bool inVolume = player != nullptr && raceView != nullptr && raceView->findKartVolume(*player, &volume);
    if (inVolume)
        s.volume = volume;
    // Without a pre-race set of its own the volume falls through to its race sets. The state still
    // reads pre-race, but the change is blended and not switched; post-race works the same way.
    if (preRace) {
        s.state = eRenderingStatePreRace;
        if (inVolume && volume.sets[kSetPreRace] != nullptr) {
            all(eRenderingStatePreRace, volume.sets[kSetPreRace]);
            return s;
        }
    } else if (postRace) {
        s.state = eRenderingStatePostRace;
        if (inVolume && volume.sets[kSetPostRace] != nullptr) {
            all(eRenderingStatePostRace, volume.sets[kSetPostRace]);
            return s;
        }
    }
    // Outside a volume no sets are fetched, while a pre-race or post-race state stays reported.
    if (!inVolume)
        return s;
    if (s.state == eRenderingStateInvalid)
        s.state = eRenderingStateRace;
    s.sets[0] = volume.sets[kSetDry];
    s.sets[1] = volume.sets[kSetWet];
    s.sets[2] = volume.sets[kSetLightning];
    s.fetched = true;
    return s;
}

void EnvironmentSubSystem::fillTargets(const Selection& selection, EnvironmentLightingBlock lighting[3],
                                       EnvironmentSkyBlock sky[3])
{
    const uint32_t layout = environmentLayoutCopy(valueSet(force2pValue), valueSet(force4pValue));
    // Post-effect members are not filled from sets: every target starts from the defaults.
    lighting[0] = defaultBlock.dryLighting;
    sky[0] = defaultBlock.drySky;
    if (selection.fetched && selection.sets[0] != nullptr)
        fillEnvironmentBlocks(*selection.sets[0], layout, defaultBlock.dryLighting, defaultBlock.drySky, &lighting[0], &sky[0]);
    // With no sets chosen, all three targets are the dry defaults, so neither the wet mix nor the
    // flash pulls the picture towards another look.
    if (!selection.fetched) {
        lighting[1] = lighting[2] = lighting[0];
        sky[1] = sky[2] = sky[0];
        return;
    }
    lighting[1] = defaultBlock.wetLighting;
    sky[1] = defaultBlock.wetSky;
    if (selection.sets[1] != nullptr)
        fillEnvironmentBlocks(*selection.sets[1], layout, defaultBlock.dryLighting, defaultBlock.drySky, &lighting[1], &sky[1]);
    // Lightning starts from the finished wet target, so a volume without a lightning set flashes
    // into its own wet look.
    lighting[2] = lighting[1];
    sky[2] = sky[1];
    if (selection.sets[2] != nullptr)
        fillEnvironmentBlocks(*selection.sets[2], layout, defaultBlock.dryLighting, defaultBlock.drySky, &lighting[2], &sky[2]);
}

void EnvironmentSubSystem::advanceStripes(EnvironmentViewport& vp, const EnvironmentLightingBlock& dry,
                                          const EnvironmentLightingBlock& wet, float dt)
{
    const float wantedDry = dry.colourStripe.x;
    // One pair advances and the other copies it, so the start or end of rain continues the running
    // strip change from the same point.
    if (wetActive) {
        // During the fade-out the wet pair already heads back to the dry strip, which lets the dry
        // pair take over without a jump once wetActive clears.
        const float wantedWet = wetFadingOut ? wantedDry : wet.colourStripe.x;
        advanceColourStripe(&vp.wetStripe, wantedWet, dt);
        vp.dryStripe = vp.wetStripe;
    } else {
        advanceColourStripe(&vp.dryStripe, wantedDry, dt);
        vp.wetStripe = vp.dryStripe;
    }
}

void EnvironmentSubSystem::mixOutput(EnvironmentViewport& vp) const
{
    vp.outputLighting = vp.currentDryLighting;
    vp.outputSky = vp.currentDrySky;
    if (wetAmount <= 0.0f)
        return;
    // Close to fully wet the blocks are copied, which gives exact wet values and saves the blend.
    if (wetAmount > 0.999f) {
        vp.outputLighting = vp.currentWetLighting;
        vp.outputSky = vp.currentWetSky;
        return;
    }
    // The stripe picks a strip and is no amount to mix: half-way between 2 and 5 it would read
    // 3.5. The dry value is put back after the blend, and the stripe pairs carry the change
    // instead.
    const float stripe = vp.outputLighting.colourStripe.x;
    blendEnvironmentLighting(&vp.outputLighting, vp.currentWetLighting, wetAmount);
    blendEnvironmentSky(&vp.outputSky, vp.currentWetSky, wetAmount);
    vp.outputLighting.colourStripe.x = stripe;
}

void EnvironmentSubSystem::updateViewport(uint32_t v, Player* player, float dt)
{
    EnvironmentViewport& vp = viewports[v];
    renderingState[v] = eRenderingStateInvalid;
    trackVolume[v] = nullptr;
    const Selection selection = selectSets(player);
    renderingState[v] = selection.state;
    trackVolume[v] = selection.volume.volume;
    volumeView[v] = selection.volume;
    for (uint32_t i = 0; i < 3; ++i)
        parameterSet[v][i] = selection.sets[i];
    // A viewport nobody looks through keeps what it has.
    if (player == nullptr && !selection.switchAtOnce) {
        // The sky is written all the same, because a reset may have changed outputSky since the
        // last update.
        renderInterface.pending().sky[v] = vp.outputSky;
        return;
    }
    // True from the start of the rain until it begins to fade, not just during a flash; the flash
    // curve decides how much of the lightning look shows.
    const bool lightning = wetActive && !wetFadingOut;
    EnvironmentLightingBlock startWetLighting;
    EnvironmentSkyBlock startWetSky;
    // The wet blocks are saved before the blend below moves them, because the flash copy starts
    // from where they stood at the beginning of this update.
    if (lightning) {
        startWetLighting = vp.currentWetLighting;
        startWetSky = vp.currentWetSky;
    }

    EnvironmentLightingBlock lighting[3];
    EnvironmentSkyBlock sky[3];
    fillTargets(selection, lighting, sky);
    advanceStripes(vp, lighting[0], lighting[1], dt);

    // A blend speed of 2 and a dt of 0.016 move the blocks by 0.032 of the remaining distance. The
    // clamp stops a long frame from overshooting the target.
    const float weight = selection.switchAtOnce ? 1.0f : clampUnit(blendSpeed * dt);
    if (weight > 0.999f) {
        vp.currentDryLighting = lighting[0];
        vp.currentDrySky = sky[0];
        vp.currentWetLighting = lighting[1];
        vp.currentWetSky = sky[1];
    } else {
        blendEnvironmentLighting(&vp.currentDryLighting, lighting[0], weight);
        blendEnvironmentSky(&vp.currentDrySky, sky[0], weight);
        blendEnvironmentLighting(&vp.currentWetLighting, lighting[1], weight);
        blendEnvironmentSky(&vp.currentWetSky, sky[1], weight);
    }
    mixOutput(vp);

    if (!lightning) {
        applyViewportEffects(v, vp, player, &vp.outputLighting, dt);
        writeViewportParameters(v, vp, wetAmount, trackWetAmount, dt);
        renderInterface.pending().sky[v] = vp.outputSky;
        return;
    }
    // The flash is drawn from a copy: the viewport's own blocks keep blending undisturbed.
    const float flash = environmentCurveAt(lightningFlashValue, clampUnit(2.0f * wetAmount));
    EnvironmentViewport copy = vp;
    copy.outputLighting = startWetLighting;
    copy.outputSky = startWetSky;
    // The curve is read at twice the wet amount: 0.25 reads it at 0.5, and from 0.5 upwards it is
    // read at its end, 1.
    blendEnvironmentLighting(&copy.outputLighting, lighting[2], flash);
    blendEnvironmentSky(&copy.outputSky, sky[2], flash);
    // Takes the viewport's stripe back, since the blend above would have mixed strip numbers.
    copy.outputLighting.colourStripe = vp.outputLighting.colourStripe;
    // The effect state belongs to the real viewport and must persist, while the changed lighting
    // goes into the copy that is drawn.
    applyViewportEffects(v, vp, player, &copy.outputLighting, dt);
    // The copy already holds the wet look, so the full amount of 1 is passed on in place of the
    // transition value. It also makes the wet stripe pair the one that is written.
    writeViewportParameters(v, copy, 1.0f, trackWetAmount, dt);
    renderInterface.pending().sky[v] = copy.outputSky;
}

// Once a frame, not once a viewport: the front end draws through several viewports at once.
// The value moves towards the target and stops there, so a blur faded in stays at 1.
void EnvironmentSubSystem::advanceFrontEndBlur(float dt)
{
    if (!feBlurActive || !frontEnd)
        return;
    // The value moves by dt, so a full fade takes one second. From 0.9 with dt 0.2 the sum of 1.1
    // passes the target, and the value stops at 1.
    if (feBlurTarget > feBlurValue)
        feBlurValue = feBlurValue + dt < feBlurTarget ? feBlurValue + dt : feBlurTarget;
    else if (feBlurTarget < feBlurValue)
        feBlurValue = feBlurValue - dt > feBlurTarget ? feBlurValue - dt : feBlurTarget;
    if (feBlurValue > 1.0f)
        feBlurValue = 1.0f;
    // Both tests are needed: a fade-in also starts from 0, but its target of 1 keeps it active.
    if (feBlurValue <= 0.0f && feBlurTarget <= 0.0f) {
        feBlurValue = 0.0f;
        feBlurActive = false;
    }
}

// Starts from the block's own radial values and replaces some of them while a popup backdrop is
// on. The front end scales the intensity by its fade value and raises a flag; elsewhere fixed
// values apply at once.
EnvironmentSubSystem::RadialBlur EnvironmentSubSystem::radialBlurFor(const EnvironmentViewport& vp, const EnvironmentLightingBlock& b) const
{
    RadialBlur blur = {b.radialAperture, b.radialBlurStep, b.radialBlur2Step, b.radialIntensity, vp.colourControl, 0.0f};
    if (feBlurActive && frontEnd) {
        blur.frontEndFlag = 1.0f;
        blur.intensity = vec(feBlurValue, feBlurValue, feBlurValue, feBlurValue);
        blur.step = blur.step2 = vec(2.0f, 2.0f, 2.0f, 2.0f);
    } else if (feBlurActive) {
        blur.aperture = vec(0.3f, 0.8f, 0.0f, 0.0f);
        blur.step = blur.step2 = vec(1.0f, 1.0f, 1.0f, 1.0f);
        blur.intensity = vec(0.75f, 0.75f, 0.75f, 0.75f);
        // The fourth lane is kept from the viewport, so whatever set it still holds under the
        // backdrop.
        blur.colourControl = vec(0.8f, 0.3f, -0.3f, vp.colourControl.w);
    }
    return blur;
}

void EnvironmentSubSystem::writeViewportParameters(uint32_t v, const EnvironmentViewport& vp, float wet, float trackWet,
                                                   float dt)
{
    if (renderPort == nullptr || vp.scope == nullptr)
        return;
    const uint16_t* index = vp.parameters;
    const EnvironmentLightingBlock& b = vp.outputLighting;
    // The address of x is passed as an array of four floats, so EnvironmentVec4 must keep its
    // lanes next to each other in order.
    auto put = [&](uint32_t parameter, const EnvironmentVec4& value) {
        if (index[parameter] != EnvironmentParameterNames::kMissing)
            renderPort->setVector(vp.scope, index[parameter], &value.x);
    };
    // The shadow colour stands for the whole light, fog, water and reflection group: when it is
    // missing, none of these are written.
    if (index[kParamLightShadowColour] != EnvironmentParameterNames::kMissing) {
        // The fourth lanes of the light colours carry separate numbers: the track's wetness here,
        // then the wet amount and the mid point in the next two.
        put(kParamLightShadowColour, vec(b.shadowColour.x, b.shadowColour.y, b.shadowColour.z, trackWet));
        put(kParamLightMidColour, vec(b.midColour.x, b.midColour.y, b.midColour.z, wet));
        put(kParamLightColour, vec(b.lightColour.x, b.lightColour.y, b.lightColour.z, b.midPoint.x));
        put(kParamLightIndirectColour, b.indirectColour);
        put(kParamFogRangesLow, b.fogRangesLow);
        put(kParamFogRangesHigh, b.fogRangesHigh);
        put(kParamFogColourCenter, b.fogCentreColour);
        put(kParamFogColourSun, b.fogSunColour);
        put(kParamFogColourOppSun, b.fogOppositeColour);
        put(kParamWaterColour1, b.waterColour1);
        put(kParamWaterColour2, b.waterColour2);
        put(kParamReflColour1, b.reflection1);
        put(kParamReflColour2, b.reflection2);
        put(kParamReflColour3, b.reflection3);
    }
    // The square root of a quarter of the threshold: 4 gives 1 and 1 gives 0.5. Zero and negative
    // thresholds give 0, which keeps a negative number out of the root.
    const float glare = std::sqrt(b.bloomThreshold.x > 0.0f ? b.bloomThreshold.x / 4.0f : 0.0f);
    put(kParamGlareThresholds, vec(glare, glare, glare, glare));
    put(kParamCombineBlurScales, b.bloomScales);
    // A speed of 1 takes the new exposure at once. Otherwise the speed depends on the frame time:
    // an adaption of 3 and a dt of 0.02 give 0.06.
    const bool immediate = firstFrame || globe;
    const float eye = immediate ? 1.0f : clampUnit(b.eyeAdaption.x * dt);
    const float retina = immediate ? 1.0f : clampUnit(b.retinaRecovery.x * dt);
    put(kParamAvgBlendSpeed, vec(eye, eye, eye, eye));
    put(kParamBloomBlendSpeed, vec(retina, retina, retina, retina));
    const float mirror = mirrorMode ? 1.0f : 0.0f;
    put(kParamMirrorMode, vec(mirror, mirror, mirror, mirror));
    // This ends the whole function, so without the luminance parameter the grading, player, team
    // colour and front-end light writes below are left out as well.
    if (index[kParamLuminanceParams] == EnvironmentParameterNames::kMissing)
        return;

    const RadialBlur blur = radialBlurFor(vp, b);
    put(kParamLuminanceParams, b.luminance);
    put(kParamVignAperture, b.vignetteAperture);
    const EnvironmentVec4& vc = b.vignetteColour;
    // The colour is squared and the fourth lane is not: 0.5 is sent as 0.25.
    put(kParamVignColour, vec(vc.x * vc.x, vc.y * vc.y, vc.z * vc.z, vc.w));
    put(kParamHdrOn, vec(hdrEnabled ? 1.0f : 0.0f, blur.frontEndFlag, 0.0f, 0.0f));
    put(kParamWarpEffect, b.warp);
    put(kParamRippleEffect, b.ripple);
    put(kParamRippleEffect2, b.ripple2);
    put(kParamRadialAperture, blur.aperture);
    put(kParamRadialBlurScale, blur.step);
    put(kParamRadialBlur2Scale, blur.step2);
    put(kParamRadialIntensity, blur.intensity);
    // wet is the argument and not the member, so the lightning copy, which passes 1, takes the wet
    // pair.
    const ColourStripePair& stripe = wet > 0.0f ? vp.wetStripe : vp.dryStripe;
    if (globe || colourGradingTexture == nullptr) {
        put(kParamForceNeutral, vec(1.0f, 1.0f, 1.0f, 1.0f));
        put(kParamStripsControl, kNeutralStrips);
    } else {
        put(kParamStripsControl, vec(stripe.from, stripe.to, 0.0f, 0.0f));
        // The first lane at 0 lets the grading apply. The second holds the timer, which runs from
        // 0 to 1 as the strip changes from the old to the new one in the strips control.
        put(kParamForceNeutral, vec(0.0f, stripe.timer, 0.0f, 0.0f));
    }
    put(kParamColourControl, blur.colourControl);
    if (index[kParamColourTexture] != EnvironmentParameterNames::kMissing)
        renderPort->setTexture(vp.scope, index[kParamColourTexture], colourGradingTexture);
    // Everything a view draws belongs to its own player: the player parameters of PLAYER_(v+1).
    EnvironmentVec4 flag, count;
    // One bit per player: viewport 2 passes 4.
    environmentPlayerParameters(1u << v, mirrorMode, &flag.x, &count.x);
    put(kParamPlayerIdAsFlag, flag);
    put(kParamPlayerIdAsCount, count);
    // Counts on the seven colour parameters following each other in the enum in the same order as
    // colourTable.
    for (uint32_t c = 0; c < 7; ++c)
        put(kParamColourFree + c, colourTable[c]);
    put(kParamFeSunlight, feSunlight);
    put(kParamFeSunColourScale, feSunColourScale);
    put(kParamFeAmbient, feAmbient);
}

} // namespace game
