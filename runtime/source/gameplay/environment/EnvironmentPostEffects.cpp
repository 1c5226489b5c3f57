// The environment system's post effects on top of the blended parameters: the speed effect of the
// followed kart, the viewport's timed screen effect, the post-processing debug trigger, the
// console toggles and the rendering-state panel. Update thread.
#include "gameplay/environment/EnvironmentSubSystem.h"

#include "base/core/text/QeStringUtil.h"
#include "databases/PPDefinitionDatabaseEntry.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/DebugText.h"
#include "gameplay/environment/ScreenEffect.h"
#include "gameplay/environment/SkySun.h"
#include "tasks/console/QeDebugConsole.h"
#include "track_data/EnvironmentRecords.h"

using namespace qevo;

namespace game {

// ARGB colours of the state panel.
enum StatePanelColour : uint32_t {
    kPanelWhite = 0xFFFFFFFFu,
    // Alpha is the top byte, so each colour here is opaque.
    kPanelRed = 0xFFFF0000u,
    kPanelGreen = 0xFF00FF00u,
    kPanelCyan = 0xFF00FFFFu,
    kPanelBlue = 0xFF0000FFu,
};

// The speed effect writes `out` first and the screen effect is applied to the same block
// afterwards, so the order decides which one has the last word on a shared field. Both steps can
// raise `speedEffectActive`, but neither lowers it.
void EnvironmentSubSystem::applyViewportEffects(uint32_t v, EnvironmentViewport& vp, Player* player,
                                                EnvironmentLightingBlock* out, float dt)
{
    updateSpeedEffect(v, vp, player, out);
    advanceScreenEffect(vp, out, dt);
}

void EnvironmentSubSystem::updateSpeedEffect(uint32_t v, EnvironmentViewport& vp, Player* player,
                                             EnvironmentLightingBlock* out)
{
    EnvironmentKartMotion kart;
    // Without readable kart motion both `out` and the stored `vp.speedEffect` keep their previous
    // values.
    if (player == nullptr || raceView == nullptr || !raceView->readKartMotion(*player, &kart))
        return;
    const SpeedEffectPoint* curve = speedEffects.points[speedEffectClass(raceView->getEventKartClass())];
    // A finished kart takes the curve's minimum point whatever its speed.
    if (kart.finished) {
        vp.speedEffect = curve[kSpeedPointMin];
    } else {
        // The DRS factor is read from the minimum point alone and scales only the speed used for
        // the lookup: with a factor of 1.2, a kart at 100 is looked up at 120.
        const float speed = kart.drsActive ? kart.speed * curve[kSpeedPointMin].drsBoost : kart.speed;
        interpolateSpeedEffect(curve, speed, &vp.speedEffect);
    }
    const SpeedEffectPoint& point = vp.speedEffect;
    EnvironmentVec4 forward = {0.0f, 0.0f, 0.0f, 0.0f}, light = {0.0f, 0.0f, 0.0f, 0.0f};
    raceView->getCameraForward(v, &forward);
    // Without a light the sun stands overhead, which the vignette reads as lying along +x.
    const EnvironmentVec4 sun = raceView->getSceneLightDirection(&light)
                                    ? skySunDirection(light, skyHazeElevation(vp.outputSky))
                                    : EnvironmentVec4{0.0f, 1.0f, 0.0f, 0.0f};
    // The opposite and sun colours are inputs taken from `out`, so the blended parameters must
    // already be in the block when this runs.
    out->vignetteColour = speedEffectVignetteColour(forward, sun, out->vignetteOppositeColour, out->vignetteSunColour,
                                                    point.vignetteIntensity);
    out->vignetteAperture = point.vignetteFades;
    // The vignette above is written for every readable kart, but the radial fields are replaced
    // only when there is blur to show; otherwise the blended values stay in force.
    if (point.blurIntensity.x > 0.0f) {
        out->radialAperture = point.blurFades;
        out->radialBlurStep = point.blurStep;
        out->radialBlur2Step = point.blurStep2;
        out->radialIntensity = point.blurIntensity;
        vp.speedEffectActive = true;
    }
}

void EnvironmentSubSystem::advanceScreenEffect(EnvironmentViewport& vp, EnvironmentLightingBlock* out, float dt)
{
    // An empty name means that no effect is running, so its clock doesn't advance either.
    if (vp.screenEffect[0] == '\0')
        return;
    const PPDefinitionDatabaseEntry* definition = raceView != nullptr ? raceView->findScreenEffect(vp.screenEffect) : nullptr;
    const GameValue* durationValue = definition != nullptr ? definition->getDuration() : nullptr;
    const float duration = durationValue != nullptr ? durationValue->asFloat() : 0.0f;
    vp.screenEffectTime += dt;
    // Time is advanced before this division, so an effect whose clock stood at 0 is first seen at
    // `dt`. With a duration of 2, a time of 0.5 gives 0.25. Exactly 1 is still applied and only a
    // larger value ends the effect; the fallback of 2 lies beyond that limit, so a zero duration
    // ends at once without dividing by it.
    const float progress = duration > 0.0f ? vp.screenEffectTime / duration : 2.0f;
    // A definition gone from the store, or one without a duration, ends at once.
    if (definition == nullptr || progress > 1.0f) {
        // Clearing the name frees the viewport's slot, and zeroing the clock keeps the elapsed
        // time from carrying over. The effect writes nothing to `out` in this last step.
        vp.screenEffect[0] = '\0';
        vp.screenEffectTime = 0.0f;
        return;
    }
    bool radialBlur = false;
    applyScreenEffect(*definition, ScreenEffectFrame{progress, vp.screenEffectTime}, out, &radialBlur);
    // The flag is only raised here, so an effect without radial blur doesn't cancel what the speed
    // effect set just before.
    if (radialBlur)
        vp.speedEffectActive = true;
}

void EnvironmentSubSystem::postProcessDebug()
{
    GameValuePayload* trigger = debugTriggerValue != nullptr ? debugTriggerValue->getPayload() : nullptr;
    // The type test must come before the cast below, which is unchecked and relies on the payload
    // really being a bool.
    if (isGameValueDatabaseReady() && trigger != nullptr && trigger->getType() == GAME_VALUE_BOOL && debugTriggerValue->asBool()) {
        // The trigger is reset before the name is looked up, so one setting starts at most one
        // effect, and an unknown name uses it up too.
        static_cast<GameValueBool*>(trigger)->value = 0;
        const char* name = debugEffectValue != nullptr ? debugEffectValue->asText() : nullptr;
        const int32_t quad = debugQuadValue != nullptr ? debugQuadValue->asInt() : 0;
        if (name != nullptr && raceView != nullptr && raceView->findScreenEffect(name) != nullptr)
            setViewportEffect(quad, name);
    }
    if (showRenderingStates)
        drawRenderingStates();
}

void EnvironmentSubSystem::drawRenderingStates()
{
    char line[64];
    qeStringFormat(line, sizeof(line), "d%df%dg%dpre%dpost%d", int(forceDefault), int(frontEnd), int(globe), int(preRace),
                   int(postRace));
    debugDrawTextShadowed(line, 0.1f, 0.9f, kPanelWhite);
    for (uint32_t v = 0; v < kViewports; ++v) {
        // Column 0 is drawn even without a race view or a player; the others need a player on the
        // controller of the same index.
        if (v == 0 || (raceView != nullptr && raceView->findPlayerByController(int32_t(v)) != nullptr))
            drawStatePanel(v);
    }
}

static uint32_t stateColour(int32_t state)
{
    switch (state) {
    case eRenderingStateDefault:
        return kPanelWhite;
    case eRenderingStateFrontend:
    case eRenderingStateGlobe:
        return kPanelRed;
    case eRenderingStatePreRace:
    case eRenderingStatePostRace:
        return kPanelCyan;
    case eRenderingStateRace:
        return kPanelGreen;
    default:
        // A state outside the enumerators listed above shows up as blue.
        return kPanelBlue;
    }
}

void EnvironmentSubSystem::drawStatePanel(uint32_t v)
{
    static constexpr float kLine = 0.04f;
    // Each viewport has its own column, 0.2 apart: viewport 0 starts at 0.1, viewport 3 at 0.7.
    const float x = 0.2f * float(v) + 0.1f;
    char line[96];
    qeStringFormat(line, sizeof(line), "p%u", v);
    debugDrawTextShadowed(line, x, 0.85f, kPanelWhite);
    debugDrawTextShadowed(renderingStateName(renderingState[v]), x, 0.81f, stateColour(renderingState[v]));
    const EnvironmentVolumeView& volume = volumeView[v];
    // A volume named "tunnel" with id 3 and variant 1 reads "tunnel_3_v1"; a null name leaves the
    // part before the first underscore empty.
    if (volume.volume != nullptr)
        qeStringFormat(line, sizeof(line), "%s_%d_v%d", volume.name != nullptr ? volume.name : "", int(volume.id),
                       int(volume.variant));
    else
        qeStringCopy(line, "no_volume", sizeof(line));
    debugDrawTextShadowed(line, x, 0.77f, kPanelWhite);
    static const uint32_t kSetColours[3] = {kPanelGreen, kPanelRed, kPanelCyan}; // dry, wet, lightning
    float y = 0.73f;
    for (uint32_t which = 0; which < 3; ++which) {
        const TrackSpaceEnvironmentSet* set = parameterSet[v][which];
        // `y` is stepped by the inner loop but never reset between sets, so the three lists stack
        // in one column from 0.73 down, then 0.69 and so on. A missing set or record still takes
        // its row as empty text, which keeps each kind at a fixed height.
        for (uint32_t kind = 0; kind < kEnvironmentKindCount; ++kind, y -= kLine) {
            const EnvironmentRecord* record = set != nullptr ? set->records[kind] : nullptr;
            debugDrawTextShadowed(record != nullptr ? record->name : "", x, y, kSetColours[which]);
        }
    }
}

QEerrno EnvironmentSubSystem::onToggleForcedRain(const QeConsoleArgList&, void* context)
{
    // The context must be the subsystem itself, since the cast from `void*` can't check it.
    EnvironmentSubSystem& self = *static_cast<EnvironmentSubSystem*>(context);
    self.forcedRain = !self.forcedRain;
    return QE_OK;
}

QEerrno EnvironmentSubSystem::onToggleRenderingStates(const QeConsoleArgList&, void* context)
{
    EnvironmentSubSystem& self = *static_cast<EnvironmentSubSystem*>(context);
    // Only the flag changes here; the panel appears or goes at the next `postProcessDebug`, which
    // reads it. The context has to be the subsystem, as for the rain toggle.
    self.showRenderingStates = !self.showRenderingStates;
    return QE_OK;
}

} // namespace game
