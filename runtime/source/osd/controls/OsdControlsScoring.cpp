// Bodies of the scoring widget's and the flying texts' controls.
#include "osd/controls/OsdControlsScoring.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "osd/HudPlayerView.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/elements/OsdElementsScoring.h"

#include <cmath>

namespace game {

namespace {

// Drives the HUD's scoring widget and flying texts from a shared ScoringWidgetData record. The
// controls keep no pointer to the record but look it up again on each use, and when it is missing
// they leave their state as it was or report nothing. Update calls push visibility, interference
// and animation time into the element, while getOverrideKey and getText are const reads of the
// same record. Animation runs through OsdClipPlayback, either stepping a clip that the record
// requests or holding one fixed time. Stepping also writes to the request's counter inside the
// record, so playing a clip changes shared state.
constexpr float kFramesPerSecond = 60.0f;

} // namespace

// The restart signal lives in the request, not in the playback: a counter of -1 starts the clip
// and the increment below uses it up in the same call. Two controls playing one request would
// therefore compete, and only the first to update would see the restart.
void OsdClipPlayback::play(OsdClipRequest& request, const OsdClip* table, uint32_t count, float frameTime)
{
    // An index outside the table starts nothing and leaves the counter alone, but a clip already
    // running still plays to its end below. The sign test must come first, since -1 cast to
    // unsigned would be a huge number.
    if (request.index >= 0 && uint32_t(request.index) < count) {
        const OsdClip& clip = table[request.index];
        // A changed index alone does not interrupt a running clip; that takes a counter of -1. A
        // looping clip starts again on the call after the one that ended it, so its last frame
        // stands for one update.
        if (request.counter == -1 || (clip.loop != 0 && playing == 0)) {
            // Table entries are in frames and the playback in seconds. A clip from frame 30 to 90
            // runs from 0.5 to 1.5 s.
            from = time = clip.start / kFramesPerSecond;
            to = clip.end / kFramesPerSecond;
            playing = 1;
            ++starts;
        }
        ++request.counter;
    }
    // The starting call also advances, so a clip begun at 0.5 s with a frame time of 0.1 s already
    // stands at 0.6 s when the call returns.
    if (playing != 0) {
        time += frameTime;
        // Clamping drops any overshoot and leaves a finished clip resting on its end pose.
        // Clearing the flag is also what lets a looping clip restart.
        if (time >= to) {
            time = to;
            playing = 0;
        }
    }
}

void OsdClipPlayback::hold(float at)
{
    // An empty range pins the element to one pose. The start count stays as it is, so calling this
    // on every update does not look like a series of restarts.
    time = from = to = at;
    playing = 1;
}

} // namespace game

namespace ui {

using namespace qevo;
using game::FlyingTextInstanceData;
using game::kFlyingClipNone;
using game::ScoringWidgetData;

namespace {

// The position in the array is the instance index, so the order matters. Instances count from "0",
// while the gate markers below count from "1": context "3" is instance 3 but marker 2.
constexpr uint32_t kInstanceContexts[game::FlyingTextPool::kInstances] = {qeUIHashName("0"), qeUIHashName("1"),
                                                                          qeUIHashName("2"), qeUIHashName("3")};
constexpr uint32_t kMarkerContexts[ScoringWidgetData::kGateMarkers] = {
    qeUIHashName("1"), qeUIHashName("2"), qeUIHashName("3"), qeUIHashName("4"), qeUIHashName("5")};
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kFramesPerSecond = 60.0f;

// The record when it is published and names a player.
ScoringWidgetData* widgetOf(const game::OsdControl& control)
{
    // The player index is checked against the quadrant count here because callers pass it on to
    // select a player view. A record whose player is out of range is treated like no record at
    // all.
    ScoringWidgetData* widget = control.resolve<ScoringWidgetData>();
    return widget != nullptr && widget->localPlayer >= 0 && widget->localPlayer < int32_t(game::OsdModule::kQuadrants)
               ? widget
               : nullptr;
}

FlyingTextInstanceData* instanceOf(const OsdControlFlyingTextInstanceBase& control, ScoringWidgetData** widget)
{
    // The widget is handed out even when no instance matches, so callers must test the returned
    // text and not the widget. A non-null text implies a non-null widget, which the callers rely
    // on when they dereference it.
    ScoringWidgetData* found = widgetOf(control);
    const uint32_t index = control.instance();
    if (widget != nullptr)
        *widget = found;
    // The range test also rejects kNone, which instance() returns for a context that names no
    // flying text.
    return found != nullptr && index < game::FlyingTextPool::kInstances ? &found->flyingTexts[index] : nullptr;
}

// The element placed at a screen point of the player's view.
uint32_t placeOnScreen(const game::OsdControl& control, QeUIOwner* owner, game::OsdOverrideName name, int32_t localPlayer,
                       const float position[4], float rotation, float scale)
{
    // Returns 0 without writing a transform if the module, the player, the element's own transform
    // or the player's view is unavailable. The element's transform has to be read first because
    // the view computes the placement relative to it. Of the four position values, the first two
    // are used.
    const game::OsdModule* module = game::OsdModule::instance;
    game::OsdTransform element;
    if (module == nullptr || localPlayer < 0 || !control.ownWorldTransform(&element))
        return 0;
    const game::HudPlayerView& view = module->getPlayerView(uint32_t(localPlayer));
    if (!view.isValid())
        return 0;
    game::OsdTransform placed;
    view.toElementTransform(element, game::HudScreenPoint{position[0], position[1]}, rotation, scale, false, false, &placed);
    return game::osdWriteDrawTransform(owner, name, placed);
}

} // namespace

const QeObjectTypeInfo OsdControlScoringWidgetGlobal::typeInfo("ui::OsdControlScoringWidgetGlobal", "OsdScoringWidgetGlobal", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlScoringWidgetAnimation::typeInfo("ui::OsdControlScoringWidgetAnimation", "OsdControlScoringWidgetAnimation", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlScoringWidgetOrbit::typeInfo("ui::OsdControlScoringWidgetOrbit", "OsdScoringWidgetOrbit", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlScoringWidgetOrbitText::typeInfo("ui::OsdControlScoringWidgetOrbitText", "OsdControlScoringWidgetOrbitText", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlScoringWidgetOrbitRing::typeInfo("ui::OsdControlScoringWidgetOrbitRing", "OsdControlScoringWidgetOrbitRing", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlScoringWidgetOrbitTextAnimation::typeInfo("ui::OsdControlScoringWidgetOrbitTextAnimation", "OsdControlScoringWidgetOrbitTextAnimation", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlScoringWidgetOrbitGate::typeInfo("ui::OsdControlScoringWidgetOrbitGate", "OsdControlScoringWidgetOrbitGate", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlScoringWidgetGateColour::typeInfo("ui::OsdControlScoringWidgetGateColour", "OsdControlScoringWidgetGateColour", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlScoringWidgetRampTimer::typeInfo("ui::OsdControlScoringWidgetRampTimer", "OsdControlScoringWidgetRampTimer", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlFlyingText::typeInfo("ui::OsdControlFlyingText", "OsdControlFlyingText", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlFlyingTextInstanceBase::typeInfo("ui::OsdControlFlyingTextInstanceBase", "OsdControlFlyingTextInstanceBase", &game::OsdControl::typeInfo);
// The three flying-text controls below name the instance base as their parent type, not
// OsdControl, matching their C++ inheritance. The two chains must be kept in step.
const QeObjectTypeInfo OsdControlFlyingTextInstance::typeInfo("ui::OsdControlFlyingTextInstance", "OsdControlFlyingTextInstance", &OsdControlFlyingTextInstanceBase::typeInfo);
const QeObjectTypeInfo OsdControlFlyingTextAnimation::typeInfo("ui::OsdControlFlyingTextAnimation", "OsdControlFlyingTextAnimation", &OsdControlFlyingTextInstanceBase::typeInfo);
const QeObjectTypeInfo OsdControlFlyingTextString::typeInfo("ui::OsdControlFlyingTextString", "OsdControlScoringWidgetCenterText", &OsdControlFlyingTextInstanceBase::typeInfo);

// ---- Widget

void OsdControlScoringWidgetGlobal::update(float frameTime)
{
    // Both flags must be set for the widget to show. Without a record the last visibility stays,
    // as nothing here resets it.
    if (const ScoringWidgetData* widget = widgetOf(*this))
        setVisible(widget->raceStateVisible != 0 && widget->widgetVisible != 0);
    QeUIControl::update(frameTime);
}

uint32_t OsdControlScoringWidgetGlobal::getOverrideKey() const
{
    const ScoringWidgetData* widget = widgetOf(*this);
    if (widget == nullptr)
        return 0;
    return placeOnScreen(*this, owner, "Widget.Position", widget->localPlayer, widget->position, widget->rotation,
                         widget->scale);
}

void OsdControlScoringWidgetAnimation::update(float frameTime)
{
    // The clip and its request counter stand still while the widget is hidden, so a restart
    // requested in that time takes effect once the widget is visible again. The count passed must
    // not exceed the table's length, as it is the bound play() checks the index against.
    if (ScoringWidgetData* widget = widgetOf(*this); widget != nullptr && widget->widgetVisible != 0)
        playback.play(widget->widgetClip, game::kScoringWidgetClips, 4, frameTime);
    QeUIControl::update(frameTime);
}

void OsdControlScoringWidgetOrbit::update(float frameTime)
{
    QeUIControl::update(frameTime);
}

// A turn about the view axis by the orbit angle: the walk puts it before the element's own
// world, so the element turns about its origin and keeps its place.
uint32_t OsdControlScoringWidgetOrbit::getOverrideKey() const
{
    const ScoringWidgetData* widget = widgetOf(*this);
    if (widget == nullptr)
        return 0;
    // The record holds the angle in degrees, and cos and sin take radians. At 90 degrees the first
    // row becomes (0, 1) and the second (-1, 0). Only these four cells are written; the others
    // keep the values of a default-constructed transform.
    const float angle = widget->orbitAngle * kDegreesToRadians;
    const float c = std::cos(angle), s = std::sin(angle);
    game::OsdTransform turned;
    turned.m[0][0] = c;
    turned.m[0][1] = s;
    turned.m[1][0] = -s;
    turned.m[1][1] = c;
    return game::osdWriteDrawTransform(owner, "Widget.Orbit", turned);
}

void OsdControlScoringWidgetOrbitText::update(float frameTime)
{
    if (const ScoringWidgetData* widget = widgetOf(*this))
        applyInterference(widget->localPlayer);
    QeUIControl::update(frameTime);
}

bool OsdControlScoringWidgetOrbitText::getText(char* out, uint32_t capacity) const
{
    const ScoringWidgetData* widget = widgetOf(*this);
    if (widget == nullptr)
        return false;
    qeStringCopy(out, widget->orbitText, capacity);
    return true;
}

void OsdControlScoringWidgetOrbitTextAnimation::update(float frameTime)
{
    // Unlike the widget's own clip, this one advances whether or not the widget is visible.
    if (ScoringWidgetData* widget = widgetOf(*this))
        playback.play(widget->orbitTextClip, game::kOrbitTextClips, 6, frameTime);
    QeUIControl::update(frameTime);
}

void OsdControlScoringWidgetOrbitRing::update(float frameTime)
{
    if (const ScoringWidgetData* widget = widgetOf(*this))
        applyInterference(widget->localPlayer);
    QeUIControl::update(frameTime);
}

int32_t OsdControlScoringWidgetOrbitGate::marker() const
{
    // Turns the one-based context into a zero-based index by searching the hash table: "1" gives 0
    // and "5" gives 4.
    for (uint32_t m = 0; m < ScoringWidgetData::kGateMarkers; ++m) {
        if (kMarkerContexts[m] == context)
            return int32_t(m);
    }
    return -1;
}

// A context naming no marker leaves the control hidden.
void OsdControlScoringWidgetOrbitGate::update(float frameTime)
{
    ScoringWidgetData* widget = widgetOf(*this);
    const int32_t index = marker();
    if (widget != nullptr) {
        // The index test guards the array access below, and the widget's kind must have gate
        // markers too. While the marker is not shown its clip is not stepped, so a pending request
        // waits.
        const bool shown = index >= 0 && game::scoringWidgetHasGateMarkers(widget->kind);
        setVisible(shown);
        if (shown) {
            applyInterference(widget->localPlayer);
            playback.play(widget->gateMarkers[index], game::kGateMarkerClips, 4, frameTime);
        }
    }
    QeUIControl::update(frameTime);
}

void OsdControlScoringWidgetGateColour::update(float frameTime)
{
    const game::OsdModule* module = game::OsdModule::instance;
    if (const ScoringWidgetData* widget = widgetOf(*this); widget != nullptr && module != nullptr) {
        // A colour outside 0 to 2 falls back to entry 0, which keeps the lookup inside the three
        // tuning frames. The chosen frame is then held as seconds, so frame 30 would become 0.5 s.
        const int32_t colour = widget->gateColour >= 0 && widget->gateColour < 3 ? widget->gateColour : 0;
        playback.hold(module->getTuning().gateColourFrames[colour] / kFramesPerSecond);
    }
    QeUIControl::update(frameTime);
}

void OsdControlScoringWidgetRampTimer::update(float frameTime)
{
    if (const ScoringWidgetData* widget = widgetOf(*this)) {
        // The fraction is used directly as seconds with no division by the frame rate: 0.25 holds
        // the animation at 0.25 s, which is frame 15 at 60 frames per second.
        playback.hold(widget->rampFraction);
        applyInterference(widget->localPlayer);
    }
    QeUIControl::update(frameTime);
}

// ---- Flying texts

uint32_t OsdControlFlyingTextInstanceBase::instance() const
{
    for (uint32_t i = 0; i < game::FlyingTextPool::kInstances; ++i) {
        if (kInstanceContexts[i] == context)
            return i;
    }
    return kNone;
}

void OsdControlFlyingText::update(float frameTime)
{
    // Follows the race state alone, so flying texts can stay up while the widget itself is hidden.
    if (const ScoringWidgetData* widget = widgetOf(*this))
        setVisible(widget->raceStateVisible != 0);
    QeUIControl::update(frameTime);
}

void OsdControlFlyingTextInstance::update(float frameTime)
{
    ScoringWidgetData* widget = nullptr;
    // The layouts hold no poses for the clips, so a text whose clip is none (at rest) is hidden
    // here rather than by its pose.
    if (const FlyingTextInstanceData* text = instanceOf(*this, &widget))
        setVisible(text->opacity > 0.0f && widget->raceStateVisible != 0 && text->clip.index > kFlyingClipNone);
    QeUIControl::update(frameTime);
}

uint32_t OsdControlFlyingTextInstance::getOverrideKey() const
{
    ScoringWidgetData* widget = nullptr;
    const FlyingTextInstanceData* text = instanceOf(*this, &widget);
    if (text == nullptr)
        return 0;
    // Passes no rotation and a scale of 1, so a flying text takes its place from the record but
    // not the widget's tilt or size.
    return placeOnScreen(*this, owner, "Widget.FlyingText", widget->localPlayer, text->position, 0.0f, 1.0f);
}

void OsdControlFlyingTextAnimation::update(float frameTime)
{
    // Steps the clip regardless of the text's opacity or visibility, so hiding a text does not
    // pause it.
    if (FlyingTextInstanceData* text = instanceOf(*this, nullptr))
        playback.play(text->clip, game::kFlyingTextClips, 4, frameTime);
    QeUIControl::update(frameTime);
}

// Styles lie ten frames apart, each with a five-frame fade.
void OsdControlFlyingTextString::update(float frameTime)
{
    ScoringWidgetData* widget = nullptr;
    if (const FlyingTextInstanceData* text = instanceOf(*this, &widget)) {
        // Style 2 at opacity 0.4 gives 20 + 5 * 0.6 = 23 frames, or about 0.383 s. Full opacity
        // lands on the style's first frame and zero opacity five frames later. Opacity must stay
        // within 0 to 1 for the time to remain in that style's fade.
        playback.hold((10.0f * float(text->style) + 5.0f * (1.0f - text->opacity)) / kFramesPerSecond);
        applyInterference(widget->localPlayer);
    }
    QeUIControl::update(frameTime);
}

bool OsdControlFlyingTextString::getText(char* out, uint32_t capacity) const
{
    const FlyingTextInstanceData* text = instanceOf(*this, nullptr);
    if (text == nullptr)
        return false;
    qeStringCopy(out, text->text, capacity);
    return true;
}

} // namespace ui
