// The track environment: for each of the four local viewports it picks the environment sets in
// force (by rendering state and by the track-space volume around the followed kart), blends the
// viewport's parameter blocks towards them, mixes in rain and the lightning flash, and writes the
// result to the viewport's renderer parameter scope ("player1" to "player4") and, for the sky,
// to its render interface. It also keeps the crowds of the track, the team and front-end light
// colours, the far clip by layout and the nine post-process chain slots.
//
// Threads: everything runs on the update thread except two calls made while it is idle: the
// scopes' ready callbacks (in the display-list swap) and synchronise (the frame's synchronise
// step), which hands the render interface its frame.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/environment/EnvironmentBlocks.h"
#include "gameplay/environment/EnvironmentRenderInterface.h"
#include "gameplay/environment/EnvironmentRenderPort.h"
#include "gameplay/environment/SpeedEffect.h"
#include "gameplay/presentation/CloudWeatherValues.h"
#include "track_data/EnvironmentRecords.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeGfxDX11;
class QeRenderer;
class QeRnSceneManager;
class QeUISystem;
struct QeConsoleArgList;
template <class T>
class QeArray;
} // namespace qevo

namespace game {

class CloudComponent;
class SequencerSystem;
class CrowdComponent;
class PPDefinitionDatabaseEntry;
class Player;
struct GameValue;

enum RenderingState : int32_t {
    eRenderingStateInvalid = -1,
    eRenderingStateDefault = 0,
    eRenderingStateFrontend = 1,
    eRenderingStateGlobe = 2,
    eRenderingStatePreRace = 3,
    eRenderingStateRace = 4,
    eRenderingStatePostRace = 5,
};
const char* renderingStateName(int32_t state); // "eRenderingStateDefault" ...; "eRenderingStateInvalid" otherwise

// The named render parameters of a viewport scope, in the order they are resolved.
enum EnvironmentParameter : uint32_t {
    kParamLightShadowColour, kParamLightMidColour, kParamLightColour, kParamLightIndirectColour, kParamFogRangesLow,
    kParamFogRangesHigh, kParamFogColourCenter, kParamFogColourSun, kParamFogColourOppSun, kParamWaterColour1,
    kParamWaterColour2, kParamReflColour1, kParamReflColour2, kParamReflColour3, kParamGlareThresholds,
    kParamCombineBlurScales, kParamAvgBlendSpeed, kParamBloomBlendSpeed, kParamMirrorMode, kParamLuminanceParams,
    kParamVignAperture, kParamVignColour, kParamHdrOn, kParamWarpEffect, kParamRippleEffect, kParamRippleEffect2,
    kParamRadialAperture, kParamRadialBlurScale, kParamRadialBlur2Scale, kParamRadialIntensity, kParamStripsControl,
    kParamColourControl, kParamForceNeutral, kParamColourTexture, kParamPlayerIdAsFlag, kParamPlayerIdAsCount,
    kParamColourFree, kParamColourOwned, kParamColourDisowned, kParamColourTeam1, kParamColourTeam2,
    kParamColourTeam3, kParamColourTeam4, kParamFeSunlight, kParamFeSunColourScale, kParamFeAmbient,
    kParamCount
};
const char* environmentParameterName(uint32_t parameter); // null out of range

// The kinds of set a track-space volume offers (its rendering types).
enum EnvironmentSetKind : uint32_t {
    kSetDry = 0, kSetWet, kSetLightning, kSetPreRace, kSetPostRace, kSetKindCount
};

// What the viewport's kart stands in: the volume (an identity only) and the sets it offers.
struct EnvironmentVolumeView {
    const void* volume = nullptr;
    const char* name = "";  // for the state panel: name, id and variant
    int32_t id = -1;
    int32_t variant = 0;
    const TrackSpaceEnvironmentSet* sets[kSetKindCount] = {};
};

// What the speed effect reads of a player's kart.
struct EnvironmentKartMotion {
    float speed = 0.0f;     // signed forward speed, world units per second
    bool drsActive = false; // the player's DRS power-up runs
    bool finished = false;  // the player's race record says it finished
    EnvironmentVec4 position = {}; // the kart's, world space
};

// What the environment reads of the race and writes to the views; the game's reads the game
// module (createGameEnvironmentRaceView), tests give their own.
class EnvironmentRaceView {
public:
    virtual ~EnvironmentRaceView();
    // False (and nothing read) when the player has no kart.
    virtual bool readKartMotion(const Player& player, EnvironmentKartMotion* out);
    virtual int32_t getEventKartClass(); // the current event's; 0 without one
    virtual const char* getEventTrackName(); // the current event's track; null without one
    virtual bool isWetEvent(); // the race runs in the rain; false unless told
    // The direction viewport v's camera faces; false without a camera.
    virtual bool getCameraForward(uint32_t viewport, EnvironmentVec4* out);
    // The direction the scene's sunlight travels; false without a light.
    virtual bool getSceneLightDirection(EnvironmentVec4* out);
    // The post-processing definition of that name in the content store; null when none.
    virtual const PPDefinitionDatabaseEntry* findScreenEffect(const char* name);
    virtual uint32_t countLocalPlayers() = 0; // players of kind local profile
    virtual uint32_t countViewports() = 0;
    virtual Player* findPlayerByController(int32_t controller) = 0;
    // The player driving the kart viewport v's camera follows; *followsObject false when the
    // camera follows nothing.
    virtual Player* findFollowedPlayer(uint32_t viewport, bool* followsObject) = 0;
    // False when the player has no kart or the kart is in no volume.
    virtual bool findKartVolume(const Player& player, EnvironmentVolumeView* out) = 0;
    virtual void setFarClip(float distance) = 0;
    virtual void leaveFrontEnd() = 0; // viewport layout 4 and the race camera layers off
};

// Viewport v's player: the local player of controller v; without one, and for a viewport that
// exists, the player of the kart its camera follows (the player of controller 0 when it follows
// nothing). Null when none.
Player* selectViewportPlayer(EnvironmentRaceView& view, uint32_t viewport, uint32_t viewportCount);

struct ColourStripePair {
    float from = 0.0f;
    float to = 0.0f;
    float timer = 0.0f; // s the wanted strip has differed from `from`
};
// The pair moves to `wanted` once it has differed for one second in all; 0 restarts the timer.
void advanceColourStripe(ColourStripePair* pair, float wanted, float dt);

// One front-end character light set-up: "fe_character.lightsetup_N." dirx, diry, dirz (degrees),
// sunc (colour), suns (scale), amb (colour).
struct EnvironmentFrontEndLight {
    GameValue* values[6] = {};
};

struct EnvironmentViewport {
    char scopeName[16] = {};
    void* scope = nullptr; // the port's scope; null when it could not be opened
    uint16_t parameters[kParamCount];
    EnvironmentLightingBlock currentDryLighting, currentWetLighting, outputLighting;
    EnvironmentSkyBlock currentDrySky, currentWetSky, outputSky;
    ColourStripePair dryStripe, wetStripe;
    EnvironmentVec4 colourControl = {1.0f, 1.0f, 0.0f, 0.0f};
    char screenEffect[32] = {};
    float screenEffectTime = 0.0f;
    bool speedEffectActive = false;
    SpeedEffectPoint speedEffect; // of the followed kart, this frame

    EnvironmentViewport();
};

class EnvironmentSubSystem : public GameSubsystem, private EnvironmentScopeListener {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "EnvironmentSubS", parent GameSubsystem
    static const GameSubsystemPools pools;         // "ROR_ERIRERAR" (RENDER)
    static constexpr uint32_t kViewports = kEnvironmentViewports;
    static constexpr uint32_t kMaxClouds = 64;

    EnvironmentSubSystem();
    ~EnvironmentSubSystem() override; // scopes, port, lists; traces "unloading data"
    const qevo::QeObjectTypeInfo* getType() const override;

    // 14 (recorded) when "ROR_ERIRERAR" is missing; then the port (unless given), the crowd list, the four
    // viewport scopes, the console commands, the race-flow subscriptions, the defaults, the
    // built-in sets and the globe flow callbacks.
    qevo::QEerrno initialise() override;
    // Registers "CloudComponent", "CrowdComponent" and "PodiumComponent" on the builder's factory
    // list; 0 and nothing without a list, else the first error.
    qevo::QEerrno registerComponentTypes() override;
    void onGameValuesChanged() override { loadValues(); }
    void loadValues();
    // The game's podium list (the sequencer's); null outside a game module.
    SequencerSystem* podiumList() const;
    qevo::QEerrno update(float timeStep) override;
    // Removes the globe callbacks, releases the globe, front-end and default sets.
    qevo::QEerrno shutdown() override;
    // Main thread while the update thread is idle: hands the render interface its frame.
    // With a renderer, the parameter blocks join it; the viewports' names are looked up again
    // when that laid the renderer's parameters out anew.
    void synchronise(qevo::QeRnSceneManager* sceneManager, qevo::QeGfxDX11* device = nullptr,
                     qevo::QeRenderer* renderer = nullptr);

    // Set before initialise; not owned. Without a port the game's renderer port is made; without a
    // race view nothing is selected and no viewport has a player.
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; }
    void setRenderPort(EnvironmentRenderPort* port) { renderPort = port; }
    void setRaceView(EnvironmentRaceView* view) { raceView = view; }
    void setUISystem(qevo::QeUISystem* system) { uiSystem = system; }
    qevo::QeUISystem* getUISystem() const { return uiSystem; }
    qevo::QeIAllocPool* getPool() const { return renderPool; }

    // Rendering-state flags.
    void setFrontEnd(bool on);
    void setPreRace(bool on);
    void setForceDefault(bool on) { forceDefault = on; }
    // The blurred backdrop behind a popup with buttons: on while it is shown.
    void setPopupBackdrop(bool on);
    void selectFrontEndLightSetup(int32_t setup);
    void setShowRenderingStates(bool on) { showRenderingStates = on; }
    static void onGlobeStart(void* system);
    static void onGlobeEnd(void* system);
    void prepareTrack();
    void unloadTrack(); // also drops the rain cells
    // The rain cells of the track from its volumes (copied; covered ones keep rain out), once per
    // track; their lists are built one a frame. 12 when the pool refuses, 14 before initialise.
    qevo::QEerrno prepareRainCells(const RainVolume* volumes, uint32_t count);
    const RainCellSet* getRainCells() const { return rainCells; }

    // Wet weather: the fades of the rain and of the track.
    void beginWetWeather();
    void endWetWeather();
    bool isWetWeatherOn() const { return wetActive; }
    // Mirror Mode: the world is shown mirrored and human steering is reversed.
    void setMirrorMode(bool on) { mirrorMode = on; }
    bool isMirrorMode() const { return mirrorMode; }
    void restartCloudAnimations();
    // Race messages: the start begins a wet event's rain; a restart ends the rain and resets the
    // local views.
    void onRaceStart(const GameMessageHeader*);
    void onRaceRestart(const GameMessageHeader*);
    // Rain drawn whatever the wet amount (console "rainyday").
    void setForcedRain(bool on) { forcedRain = on; }
    bool isRainForced() const { return forcedRain; }

    // A local player's viewport screen effect by its post-processing entry name (cut to 31
    // characters); a player outside 0-3 or a null name changes nothing. "" none.
    void setViewportEffect(int32_t localPlayer, const char* effect);
    const char* getViewportEffect(uint32_t viewport) const { return viewport < kViewports ? viewports[viewport].screenEffect : ""; }

    // Clouds join when made and leave when destroyed (the list holds at most 64); each frame they
    // take the wet amount. 0; 12 when the list is full, 14 before initialise.
    qevo::QEerrno addCloud(CloudComponent* cloud);
    void removeCloud(CloudComponent* cloud);
    uint32_t getCloudCount() const;
    CloudComponent* getCloud(uint32_t i) const;
    const CloudWeatherValues& getCloudValues() const { return cloudValues; }

    // Crowds join while they are active. 0; 12 when the list cannot grow, 14 before initialise.
    qevo::QEerrno addCrowd(CrowdComponent* crowd);
    void removeCrowd(CrowdComponent* crowd);
    CrowdComponent* const* getCrowds() const;
    uint32_t getCrowdCount() const;

    // Every viewport's blocks back to the environment's defaults, the parameter sets dropped.
    void resetParameterDefaults();
    // The far-clip values of the track setting `name` ("far_clip_planes", record kind "track_setting").
    void setFarClipSetting(const char* name);
    float getFarClip() const { return farClip; }

    // Viewport state, for the debug display and tests.
    const EnvironmentViewport& getViewport(uint32_t v) const { return viewports[v < kViewports ? v : 0]; }
    int32_t getRenderingState(uint32_t v) const { return renderingState[v < kViewports ? v : 0]; }
    const TrackSpaceEnvironmentSet* getParameterSet(uint32_t v, uint32_t which) const;
    int32_t getFrontEndLightSetup() const { return currentLightSetup; } // 0-2; -1 before loadValues
    const EnvironmentVec4& getFrontEndSunlight() const { return feSunlight; }
    const EnvironmentRenderInterface& getRenderInterface() const { return renderInterface; }
    EnvironmentRenderInterface& getRenderInterface() { return renderInterface; } // the load steps'
    const EnvironmentDefaultBlock& getDefaultBlock() const { return defaultBlock; }
    const SpeedEffectTable& getSpeedEffects() const { return speedEffects; }
    // Blend speed, wet timings and the speed curves from their values (loadValues and every update).
    void loadSpeedEffectValues();

    // Public state others write directly.
    float blendSpeed = 0.6f;   // per second
    float wetAmount = 0.0f;    // 0..1
    float trackWetAmount = 0.0f;
    float wetTransitionTime = 2.0f, trackWetInTime = 5.0f, trackWetOutTime = 8.0f;
    bool trackWetActive = false;
    bool wetActive = false, wetFadingIn = false, wetFadingOut = false;
    bool mirrorMode = false;
    bool hdrEnabled = true;
    bool feBlurActive = false;
    float feBlurValue = 0.0f, feBlurTarget = 0.0f;
    const void* colourGradingTexture = nullptr; // a renderer texture binding; null none
    uint64_t colourGradingMaterialId = 0;
    bool forceDefault = false, frontEnd = false, globe = false, preRace = false, postRace = false;
    EnvironmentVec4 colourTable[7];

private:
    struct Selection;
    void onScopeReady(const char* name, const EnvironmentParameterNames& names) override;
    void resolveViewportParameters(const char* name, const EnvironmentParameterNames& names);
    void takeValueHandles();
    void applyTimingValues();
    void updateFrontEndLight();
    void advanceWetWeather(float dt);
    void updateViewport(uint32_t v, Player* player, float dt);
    // The speed effect of the viewport's kart and its screen effect, on the block to be written.
    void applyViewportEffects(uint32_t v, EnvironmentViewport& vp, Player* player, EnvironmentLightingBlock* out, float dt);
    void updateSpeedEffect(uint32_t v, EnvironmentViewport& vp, Player* player, EnvironmentLightingBlock* out);
    void advanceScreenEffect(EnvironmentViewport& vp, EnvironmentLightingBlock* out, float dt);
    void advanceFrontEndBlur(float dt);
    void postProcessDebug();
    void drawRenderingStates();
    void drawStatePanel(uint32_t v);
    Selection selectSets(Player* player);
    void fillTargets(const Selection& selection, EnvironmentLightingBlock targets[3], EnvironmentSkyBlock skies[3]);
    void advanceStripes(EnvironmentViewport& vp, const EnvironmentLightingBlock& dry, const EnvironmentLightingBlock& wet, float dt);
    void mixOutput(EnvironmentViewport& vp) const;
    void writeViewportParameters(uint32_t v, const EnvironmentViewport& vp, float wet, float trackWet, float dt);
    // The radial blur and colour control of a frame: the block's own, or the front end's blur.
    struct RadialBlur {
        EnvironmentVec4 aperture, step, step2, intensity, colourControl;
        float frontEndFlag;
    };
    RadialBlur radialBlurFor(const EnvironmentViewport& vp, const EnvironmentLightingBlock& block) const;
    void updateTeamColour(uint32_t v, const Player* player);
    // Where viewport v's rain falls: around its followed kart, leaning with the kart's speed.
    void updateRainInput(uint32_t v, const Player* player);
    void updateFarClip();
    void resetViewportBlocks(EnvironmentViewport& vp);
    void onRaceFinished(const GameMessageHeader*);
    void onRaceFlowIgnored(const GameMessageHeader*) {}
    // The start sequence (from its beginning to the race's start) shows the pre-race sets.
    void onStartSequenceBegin(const GameMessageHeader*) { setPreRace(true); }
    void onTrackSpaceReady(const GameMessageHeader*);
    void onTrackSpaceLeaving(const GameMessageHeader*);
    void dropRainCells();
    void resetLocalViewports();
    static qevo::QEerrno onToggleHdr(const qevo::QeConsoleArgList& args, void* context);
    static qevo::QEerrno onToggleDefault(const qevo::QeConsoleArgList& args, void* context);
    static qevo::QEerrno onToggleForcedRain(const qevo::QeConsoleArgList& args, void* context);
    static qevo::QEerrno onToggleRenderingStates(const qevo::QeConsoleArgList& args, void* context);

    qevo::QeIAllocPool* renderPool = nullptr; // "ROR_ERIRERAR"
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    EnvironmentRenderPort* renderPort = nullptr; // given, or made from renderPool (ownsPort)
    bool ownsPort = false;
    EnvironmentRaceView* raceView = nullptr;
    qevo::QeUISystem* uiSystem = nullptr;
    bool globeCallbacks = false;
    EnvironmentRenderInterface renderInterface;
    qevo::QeArray<CrowdComponent*>* crowds = nullptr; // from renderPool
    qevo::QeArray<CloudComponent*>* clouds = nullptr; // from renderPool
    CloudWeatherValues cloudValues;
    EnvironmentRecordLists* recordLists = nullptr;     // from renderPool; the built-in sets' records
    RainCellSet* rainCells = nullptr;                  // from renderPool
    qevo::QeArray<RainVolume>* rainVolumes = nullptr;  // from renderPool; the cells point into it

    EnvironmentDefaultBlock defaultBlock;
    EnvironmentViewport viewports[kViewports];
    int32_t renderingState[kViewports];
    const void* trackVolume[kViewports] = {};
    EnvironmentVolumeView volumeView[kViewports]; // the volume in force, for the state panel
    const TrackSpaceEnvironmentSet* parameterSet[kViewports][3] = {};
    TrackSpaceEnvironmentSet defaultSet, frontEndSet, globeSet;

    MessageSubscription raceFlowSubscriptions[6];
    MessageSubscription trackSpaceSubscriptions[2]; // announced: rain cells; about to go: dropped
    bool subscribed = false;

    // Game-value handles; null when absent.
    GameValue* blendSpeedValue = nullptr;
    GameValue* tuningModeValue = nullptr;
    GameValue* lightningFlashValue = nullptr;
    GameValue* force2pValue = nullptr;
    GameValue* force4pValue = nullptr;
    GameValue* wetTransitionValue = nullptr;
    GameValue* trackWetInValue = nullptr;
    GameValue* trackWetOutValue = nullptr;
    GameValue* debugTriggerValue = nullptr; // "postprocess_debug.trigger"
    GameValue* debugEffectValue = nullptr;  // "postprocess_debug.effectName"
    GameValue* debugQuadValue = nullptr;    // "postprocess_debug.quad"
    SpeedEffectValues speedEffectValues;
    SpeedEffectTable speedEffects;
    EnvironmentFrontEndLight lightSetups[3];
    int32_t currentLightSetup = -1; // lightsetup_N in force
    GameValue* farClipValues[3] = {};
    uint32_t farClipMask = 0;
    float farClip = 4000.0f;

    EnvironmentVec4 feSunlight = {0.0f, 0.0f, 1.0f, 0.0f};
    EnvironmentVec4 feSunColourScale = {0.0f, 0.0f, 0.0f, 0.0f};
    EnvironmentVec4 feAmbient = {0.0f, 0.0f, 0.0f, 0.0f};
    bool firstFrame = true;
    bool forcedRain = false;
    bool showRenderingStates = false;
    uint32_t localPlayerCount = 0;
    uint32_t viewportCount = 0;
};

} // namespace game
