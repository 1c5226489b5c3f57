// Bodies of the starting-lights, safety-car, pause, screen-fade, pill-text and time-trial controls.
#include "osd/controls/OsdControlsRace.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/elements/OsdElementsStandings.h"

#include <cstddef>

namespace game {

using namespace qevo;

namespace {

constexpr int32_t kFlowStarting = 1;
constexpr int32_t kFlowFinished = 3;
constexpr int32_t kRaceModeTimeTrial = 8;

constexpr uint32_t kSingle = qeUIHashName("single");
constexpr uint32_t kSplit = qeUIHashName("split");
// The order is the lookup: a light's place in this table is its index in the record's lights, so
// "light3" at place 2 selects lights[2]. Reordering the ids would cross the lights.
constexpr uint32_t kLightIds[StartingLightsRecord::kLights] = {qeUIHashName("light1"), qeUIHashName("light2"),
                                                                qeUIHashName("light3"), qeUIHashName("light4"),
                                                                qeUIHashName("light5")};
constexpr uint32_t kAnimation = qeUIHashName("animation");
constexpr uint32_t kLight = qeUIHashName("light");
constexpr uint32_t kBulb = qeUIHashName("bulb");
constexpr uint32_t kMainAnim = qeUIHashName("main_anim");
constexpr uint32_t kPosition = qeUIHashName("position");
constexpr uint32_t kPositionText = qeUIHashName("position_text");
constexpr uint32_t kGroupRace = qeUIHashName("race");
constexpr uint32_t kGroupTimeTrial = qeUIHashName("time_trial");
constexpr uint32_t kGroupElimination = qeUIHashName("elimination");
constexpr uint32_t kGroupScore = qeUIHashName("score");
constexpr uint32_t kGroupCorners = qeUIHashName("corners");
constexpr uint32_t kCornerNoTime = qeUIHashName("corner_no_time");
constexpr uint32_t kCornerDriver = qeUIHashName("corner_driver");
constexpr uint32_t kEliminationIcon = qeUIHashName("elimination_icon");

// The right pill's texts by the context of the control that shows them.
struct PillText {
    uint32_t context;
    // The offset is read as the start of the characters themselves, so the field must be a
    // character array held inside the record and not a pointer to text.
    size_t offset; // of the text in RightPillRecord
};
// Two contexts may share one field: "lap_count" and "corner_lap_count" both show lapCount, and
// "lap_limit" and "corner_lap_total" both show lapLimit. A context without an entry here or in
// kLapTexts yields no text.
const PillText kPillTexts[] = {
    {qeUIHashName("lap_count"), offsetof(RightPillRecord, lapCount)},
    {qeUIHashName("corner_lap_count"), offsetof(RightPillRecord, lapCount)},
    {qeUIHashName("lap_limit"), offsetof(RightPillRecord, lapLimit)},
    {qeUIHashName("corner_lap_total"), offsetof(RightPillRecord, lapLimit)},
    {qeUIHashName("lap_time"), offsetof(RightPillRecord, raceTime)},
    {qeUIHashName("elimination_count"), offsetof(RightPillRecord, eliminationCount)},
    {qeUIHashName("elimination_countdown"), offsetof(RightPillRecord, eliminationCountdown)},
    {qeUIHashName("score_count"), offsetof(RightPillRecord, scoreCount)},
    {qeUIHashName("score_limit"), offsetof(RightPillRecord, scoreLimit)},
    {qeUIHashName("corner_time"), offsetof(RightPillRecord, cornerTime)},
    {qeUIHashName("time_trial_current"), offsetof(RightPillRecord, currentTime)},
    {qeUIHashName("time_trial_best"), offsetof(RightPillRecord, bestTime)},
};
// Both contexts show lapText, which getText reads by member and not through an offset.
constexpr uint32_t kLapTexts[] = {qeUIHashName("lap_text"), qeUIHashName("corner_lap_text")};

// The group context a race mode shows.
uint32_t pillGroupOf(int32_t mode)
{
    // Modes 3 to 6 share the score group. A mode without a case, such as 0 or 2, falls back to the
    // race group, so a new mode shows the lap counter until it is given a case.
    switch (mode) {
    case 1:
        return kGroupElimination;
    case 3:
    case 4:
    case 5:
    case 6:
        return kGroupScore;
    case 7:
        return kGroupCorners;
    case kRaceModeTimeTrial:
        return kGroupTimeTrial;
    default:
        return kGroupRace;
    }
}
// As with the lights, the place in the table is the row index: "object1" selects rows[0] and
// "object4" rows[3].
constexpr uint32_t kRowIds[TimeTrialRecord::kRows] = {qeUIHashName("object1"), qeUIHashName("object2"),
                                                       qeUIHashName("object3"), qeUIHashName("object4")};
constexpr uint32_t kMain = qeUIHashName("main");
constexpr uint32_t kSub = qeUIHashName("sub");
constexpr uint32_t kTag = qeUIHashName("tag");
constexpr uint32_t kTime = qeUIHashName("time");
constexpr uint32_t kPill = qeUIHashName("pill");
constexpr uint32_t kPillHighlight = qeUIHashName("pillHighlight");

// Null stands for two cases, no module and a hidden HUD, and the callers cannot tell them apart.
// Each caller must test the result before use.
const OsdModule* visibleModule()
{
    const OsdModule* module = OsdModule::instance;
    return module != nullptr && module->isHudVisible() ? module : nullptr;
}

// One step of a slide: a request starts its animation, which has ended by the next step.
void stepSlide(uint32_t& state)
{
    // A slide in runs from requested to sliding to shown over two calls, and a slide out likewise
    // ends at off. Shown and off are resting states that stay until something requests a slide.
    // Each call moves one step, so a state should be stepped by one control a frame, or its slide
    // is cut short.
    switch (state) {
    case kSlideInRequested:
        state = kSlidingIn;
        break;
    case kSlidingIn:
        state = kSlideShown;
        break;
    case kSlideOutRequested:
        state = kSlidingOut;
        break;
    case kSlidingOut:
        state = kSlideOff;
        break;
    default:
        break;
    }
}

// The result is -1 for an id that is not in the table, so callers check for a negative index
// before using it on an array.
int32_t indexOfId(uint32_t id, const uint32_t* ids, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == id)
            return int32_t(i);
    }
    return -1;
}

// False means there was no text, and the output buffer is then left as it was. Any non-null text
// counts as a success, even an empty one.
bool copyText(const char* text, char* out, uint32_t capacity)
{
    if (text == nullptr)
        return false;
    qeStringCopy(out, text, capacity);
    return true;
}

} // namespace

// Each type information object names the OsdControl one as its last argument, matching the base
// class in the header. A new control needs its definition here, because the header only declares
// the static member.
const QeObjectTypeInfo OsdControlStartingLights::typeInfo("OsdControlStartingLights", "OsdControlStartingLights", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlStartingLightsObject::typeInfo("OsdControlStartingLightsObject", "OsdControlStartingLightsObject", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlStartingLightsAnim::typeInfo("OsdControlStartingLightsAnim", "OsdControlStartingLightsAnim", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlSafetyCar::typeInfo("OsdControlSafetyCar", "OsdControlSafetyCar", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlSafetyCarNode::typeInfo("OsdControlSafetyCarNode", "OsdControlSafetyCarNode", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlPause::typeInfo("OsdControlPause", "OsdControlPause", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlScreenFade::typeInfo("OsdControlScreenFade", "OsdControlScreenFade", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlLeftPillText::typeInfo("OsdControlLeftPillText", "OsdControlLeftPillText", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlRightPillGroup::typeInfo("OsdControlRightPillGroup", "OsdControlRightPillGroup", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlRightPillText::typeInfo("OsdControlRightPillText", "OsdControlRightPillText", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlRightPillImage::typeInfo("OsdControlRightPillImage", "OsdControlRightPillImage", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTimeTrial::typeInfo("OsdControlTimeTrial", "OsdControlTimeTrial", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTimeTrialObject::typeInfo("OsdControlTimeTrialObject", "OsdControlTimeTrialObject", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTimeTrialAnim::typeInfo("OsdControlTimeTrialAnim", "OsdControlTimeTrialAnim", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTimeTrialPill::typeInfo("OsdControlTimeTrialPill", "OsdControlTimeTrialPill", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTimeTrialText::typeInfo("OsdControlTimeTrialText", "OsdControlTimeTrialText", &OsdControl::typeInfo);

// ---- Starting lights

void OsdControlStartingLights::update(float frameTime)
{
    // Shown starts out false, so a hidden HUD or missing starting lights hide the control instead
    // of leaving its last state.
    const OsdModule* module = visibleModule();
    bool shown = false;
    if (module != nullptr && module->getStartingLights() != nullptr) {
        const OsdRaceView& race = module->getRaceView();
        const bool split = race.localPlayerCount() >= 2;
        // Exactly one of the two layouts can match: with one local player only "single", with two
        // or more only "split". A control with another context stays hidden.
        const bool mine = (context == kSplit && split) || (context == kSingle && !split);
        const StartingLightsRecord& lights = module->getStartingLights()->record;
        // A time trial never shows the lights. In the other modes they are up during the starting
        // state, and an active delay in the record keeps them up once that state has passed.
        shown = mine && race.raceMode() != kRaceModeTimeTrial &&
                (race.raceFlowState() == kFlowStarting || lights.delayActive != 0);
    }
    setVisible(shown);
    QeUIControl::update(frameTime);
}

void OsdControlStartingLightsObject::update(float frameTime)
{
    const OsdModule* module = visibleModule();
    const int32_t index = indexOfId(context, kLightIds, StartingLightsRecord::kLights);
    // The pointer is worked out anew each frame and falls back to null, so the parts below never
    // keep a light from an earlier frame when the HUD is hidden or the context is not a light id.
    StartingLight* found = nullptr;
    if (module != nullptr && module->getStartingLights() != nullptr && index >= 0)
        found = &module->getStartingLights()->record.lights[index];
    // It is stored before the base update, so that the record is already current for whatever that
    // update reaches.
    light = found;
    setVisible(found != nullptr && found->state != kSlideOff);
    QeUIControl::update(frameTime);
}

void OsdControlStartingLightsAnim::update(float frameTime)
{
    // The cast is unchecked: this control must sit under an OsdControlStartingLightsObject, whose
    // child record is a StartingLight.
    auto* light = static_cast<StartingLight*>(parentRecord());
    if (light == nullptr)
        return;
    // The bulb needs the light to be lit as well as present, while the housing in "light" shows
    // for as long as the light is not off.
    if (context == kBulb)
        setVisible(light->state != kSlideOff && light->lit != 0);
    else if (context == kLight)
        setVisible(light->state != kSlideOff);
    else if (context == kAnimation) {
        // Visibility is set before the step. In the frame that takes the state from sliding out to
        // off the control is therefore still visible, and it is hidden by the next update.
        setVisible(light->state != kSlideOff);
        // Only the "animation" context steps the state. The other two just read it, so one light
        // with all three parts still advances one step a frame.
        stepSlide(light->state);
    }
    QeUIControl::update(frameTime);
}

// ---- Safety car

void OsdControlSafetyCar::update(float frameTime)
{
    auto* car = resolve<SafetyCarRecord>();
    // The record is replaced even when it is null, so the nodes below see that the binding is
    // gone. The visibility is left alone in that case.
    record = car;
    if (car != nullptr)
        setVisible(car->phase != kSlideOff);
    QeUIControl::update(frameTime);
}

void OsdControlSafetyCarNode::update(float frameTime)
{
    auto* car = static_cast<SafetyCarRecord*>(parentRecord());
    // While the node is not shown nothing is stepped, so a phase waits where it is until the
    // control is shown again.
    if (car == nullptr || !isShown())
        return;
    // "main_anim" alone advances the phase, and other nodes run only the base update.
    if (context == kMainAnim)
        stepSlide(car->phase);
    QeUIControl::update(frameTime);
}

// ---- Pause and fade

void OsdControlPause::update(float frameTime)
{
    const OsdModule* module = visibleModule();
    // What this control holds is shown while the race runs and hidden during a pause. A null
    // module, which includes a hidden HUD, counts as not paused.
    setVisible(module == nullptr || !module->isPaused());
    QeUIControl::update(frameTime);
}

void OsdControlScreenFade::update(float frameTime)
{
    // Without a record the last opacity and visibility stay. With one, an opacity of 0 or less
    // also hides the panel, so a finished fade is not drawn.
    if (const auto* fade = resolve<ScreenFadeRecord>()) {
        setOpacity(fade->opacity);
        setVisible(fade->opacity > 0.0f);
    }
    QeUIControl::update(frameTime);
}

// The panel is drawn in the fade's colour alone, not in the untextured panel's.
uint32_t OsdControlScreenFade::getOverrideKey() const
{
    const auto* fade = resolve<ScreenFadeRecord>();
    return fade != nullptr ? osdWriteDrawTint(owner, "ScreenFade.Colour", fade->colour) : 0u;
}

// ---- Pills

void OsdControlLeftPillText::update(float frameTime)
{
    // Positions count from 1 here: 0 or less means there is none to show, and both the number and
    // its suffix disappear.
    if (const auto* pill = resolve<LeftPillRecord>())
        setVisible(pill->position > 0);
    QeUIControl::update(frameTime);
}

bool OsdControlLeftPillText::getText(char* out, uint32_t capacity) const
{
    const auto* pill = resolve<LeftPillRecord>();
    if (pill == nullptr)
        return false;
    // The number and its suffix are separate controls told apart by context. Any other context has
    // no text and returns false.
    if (context == kPosition)
        return copyText(pill->positionText, out, capacity);
    if (context == kPositionText)
        return copyText(pill->suffixText, out, capacity);
    return false;
}

void OsdControlRightPillGroup::update(float frameTime)
{
    const OsdModule* module = visibleModule();
    // Both the module and the record are needed to decide. If either is missing, the group keeps
    // the visibility of the last frame that had both.
    if (const auto* pill = resolve<RightPillRecord>(); module != nullptr && pill != nullptr) {
        // One group at most matches the mode. In mode 7 this is "corners", so the controls for
        // "race", "score" and the rest are hidden.
        const uint32_t group = pillGroupOf(module->getRaceView().raceMode());
        // The lap counter leaves with its pill: not before the start nor after the finish.
        setVisible(context == group && (group != kGroupRace || pill->motion.phase != kPillIdle));
    }
    QeUIControl::update(frameTime);
}

void OsdControlRightPillText::update(float frameTime)
{
    // This text is hidden again on each update, whatever the record holds. The other contexts keep
    // their visibility.
    if (context == kCornerNoTime)
        setVisible(false);
    QeUIControl::update(frameTime);
}

void OsdControlRightPillImage::update(float frameTime)
{
    if (const auto* pill = resolve<RightPillRecord>()) {
        // The owner's picture shows only while cornerOwner is not 0. The icon's own flag is always
        // set here, so whether it appears with the mode is left to the group around it.
        if (context == kCornerDriver)
            setVisible(pill->cornerOwner != 0);
        else if (context == kEliminationIcon)
            setVisible(true);
    }
    QeUIControl::update(frameTime);
}

bool OsdControlRightPillImage::getBoundObject(uint32_t* out) const
{
    const auto* pill = resolve<RightPillRecord>();
    // Only "corner_driver" has a picture that changes with the race, so the icon reports no bound
    // object.
    if (pill == nullptr || context != kCornerDriver)
        return false;
    char name[64];
    // The gamer picture wins over the portrait. Index 0 is a valid picture and only a negative one
    // means none, so 3 gives "GamerPics.3" while -1 moves on to the portrait name.
    if (pill->cornerGamerPicture >= 0)
        osdWriteNumber("GamerPics.", pill->cornerGamerPicture, nullptr, name, sizeof(name));
    else if (pill->cornerPortrait != nullptr)
        osdJoinText("DriverPortraits.", pill->cornerPortrait, nullptr, name, sizeof(name));
    else
        return false;
    // A caller may pass null to ask only whether there is a picture.
    if (out != nullptr)
        *out = qeUIHashName(name);
    return true;
}

bool OsdControlRightPillText::getText(char* out, uint32_t capacity) const
{
    const auto* pill = resolve<RightPillRecord>();
    if (pill == nullptr)
        return false;
    for (uint32_t lapText : kLapTexts) {
        if (context == lapText)
            return copyText(pill->lapText, out, capacity);
    }
    for (const PillText& text : kPillTexts) {
        // The first entry with this context wins, and its offset from the start of the record
        // gives the text.
        if (text.context == context)
            return copyText(reinterpret_cast<const char*>(pill) + text.offset, out, capacity);
    }
    return false;
}

// ---- Time-trial table

void OsdControlTimeTrial::update(float frameTime)
{
    const OsdModule* module = visibleModule();
    auto* table = resolve<TimeTrialRecord>();
    record = table;
    // The table shows only while its phase is not 0 and the race is not finished, and a hidden HUD
    // hides it too. Without a record the visibility stays as it was.
    if (table != nullptr)
        setVisible(module != nullptr && table->phase != 0 && module->getRaceView().raceFlowState() != kFlowFinished);
    QeUIControl::update(frameTime);
}

void OsdControlTimeTrialObject::update(float frameTime)
{
    auto* table = static_cast<TimeTrialRecord*>(parentRecord());
    const int32_t index = indexOfId(context, kRowIds, TimeTrialRecord::kRows);
    TimeTrialRow* found = table != nullptr && index >= 0 ? &table->rows[index] : nullptr;
    // An inactive row is passed on as null, so the animation, pill and text controls below it stop
    // reading it.
    row = found != nullptr && found->active != 0 ? found : nullptr;
    setVisible(row != nullptr);
    QeUIControl::update(frameTime);
}

void OsdControlTimeTrialAnim::update(float frameTime)
{
    auto* row = static_cast<TimeTrialRow*>(parentRecord());
    // With no active row even the base update is skipped, and the slide states stay where they
    // are.
    if (row == nullptr)
        return;
    // The two slides are independent: "main" and "sub" each step their own state, so one may still
    // be moving while the other rests.
    if (context == kMain)
        stepSlide(row->mainState);
    else if (context == kSub)
        stepSlide(row->subState);
    QeUIControl::update(frameTime);
}

void OsdControlTimeTrialPill::update(float frameTime)
{
    const auto* row = static_cast<const TimeTrialRow*>(parentRecord());
    // Without a row the last held time stays, so the pill keeps its colour instead of jumping back
    // to the start.
    if (row != nullptr && (context == kPill || context == kPillHighlight))
        heldTime = row->colourTime;
    QeUIControl::update(frameTime);
}

void OsdControlTimeTrialText::update(float frameTime)
{
    if (const auto* row = static_cast<const TimeTrialRow*>(parentRecord())) {
        // Only the tag fades with the row's focus. The time keeps its own opacity.
        if (context == kTag)
            setOpacity(row->focus);
    }
    QeUIControl::update(frameTime);
}

bool OsdControlTimeTrialText::getText(char* out, uint32_t capacity) const
{
    const auto* row = static_cast<const TimeTrialRow*>(parentRecord());
    if (row == nullptr)
        return false;
    // The tag and the time come from the same row, and any other context returns false.
    if (context == kTag)
        return copyText(row->tag, out, capacity);
    if (context == kTime)
        return copyText(row->timeText, out, capacity);
    return false;
}

} // namespace game
