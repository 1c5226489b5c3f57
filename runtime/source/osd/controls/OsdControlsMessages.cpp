// Bodies of the on-screen message controls.
#include "osd/controls/OsdControlsMessages.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "osd/OsdModule.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"
#include "osd/elements/OsdElementsStandings.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr int32_t kModeTimeTrial = 8;
constexpr int32_t kFlowFinished = 3; // the race manager past racing: ending or over
constexpr uint32_t kMainAnimation = qeUIHashName("mainAnim");
constexpr uint32_t kSubAnimation = qeUIHashName("subAnim");
constexpr uint32_t kFinish = qeUIHashName("finish");
constexpr uint32_t kWrongWay = qeUIHashName("wrong_way");
constexpr uint32_t kWrongWayFlash = qeUIHashName("wrong_way_flash");
constexpr uint32_t kOtcFlags = qeUIHashName("otc_flags");
// Indexed by the message's style, so the order is part of the contract: style 0 is "text", style 3
// is "go".
constexpr uint32_t kStyleContexts[4] = {qeUIHashName("text"), qeUIHashName("tutorial"), qeUIHashName("small"),
                                        qeUIHashName("go")};

// The control's own binding wins over the parent's record; the result is null when neither gives
// one.
OnScreenMessageRecord* messagesOf(const OsdControl& control)
{
    if (auto* record = control.resolve<OnScreenMessageRecord>())
        return record;
    return static_cast<OnScreenMessageRecord*>(control.parentRecord());
}

// Moves at most one state per call: starting, then the show animation, then osdMessageShown; a
// hide request runs the same way to osdMessageHidden. The waiting step is a single update, which
// fits animations that end by the next one.
void stepMain(OsdMessageDisplayRecord& display)
{
    switch (display.state) {
    case kMessageStarting:
        display.state = kMessageShowAnimation;
        break;
    case kMessageShowAnimation:
        osdMessageShown(display);
        break;
    case kMessageHideRequested:
        display.state = kMessageHideAnimation;
        break;
    case kMessageHideAnimation:
        osdMessageHidden(display);
        break;
    default:
        break;
    }
}

// 1 plays in, 2 waits for its end, 3 stays; 4 plays out, 5 waits, 6 stays.
void stepSub(OsdMessageDisplayRecord& display)
{
    // From 1 it takes two calls to reach 3, and from 4 two calls to reach 6. Both resting values,
    // and 0, are left alone, so leaving them takes a write from outside this function.
    if (display.subState == 1 || display.subState == 2 || display.subState == 4 || display.subState == 5)
        ++display.subState;
}

} // namespace

const QeObjectTypeInfo OsdControlMessageSystem::typeInfo("OsdControlMessageSystem", "OsdControlMessageSystem", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlMessageSystemAnim::typeInfo("OsdControlMessageSystemAnim", "OsdControlMessageSystemAnim", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlMessageSystemObject::typeInfo("OsdControlMessageSystemObject", "OsdControlMessageSystemObject", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlMessageSystemText::typeInfo("OsdControlMessageSystemText", "OsdControlMessageSystemText", &OsdControl::typeInfo);

// A time trial's end leaves the screen to its results: no message shows over them.
void OsdControlMessageSystem::update(float frameTime)
{
    auto* messages = resolve<OnScreenMessageRecord>();
    record = messages;
    const OsdModule* module = OsdModule::instance;
    const OsdRaceView* race = module != nullptr ? &module->getRaceView() : nullptr;
    // Both conditions are needed: a running time trial still shows messages, and so does the end
    // of any other mode. Without a race view the trial counts as not over.
    const bool timeTrialOver = race != nullptr && race->raceMode() == kModeTimeTrial && race->raceFlowState() == kFlowFinished;
    setVisible(messages != nullptr && messages->display.state != kMessageIdle && !timeTrialOver);
    QeUIControl::update(frameTime);
}

// This update also drives the message's state machine, not just its looks. Each update of a
// control with one of the two contexts is one step, so a second "mainAnim" control on the same
// record would run the states at double speed.
void OsdControlMessageSystemAnim::update(float frameTime)
{
    OnScreenMessageRecord* messages = messagesOf(*this);
    // An idle display or a negative current message has nothing to animate, so its states stay
    // untouched.
    if (messages != nullptr && messages->display.state != kMessageIdle && messages->display.current >= 0) {
        if (context == kMainAnimation)
            stepMain(messages->display);
        else if (context == kSubAnimation)
            stepSub(messages->display);
    }
    QeUIControl::update(frameTime);
}

namespace {

// The corner flags show as the tuning asks: the owned and lost messages by one switch, the
// corner's own name by the other.
bool cornerFlagShown(int32_t type, const OsdTuning& tuning)
{
    if (type == kMessageCornerOwned || type == kMessageCornerLost)
        return tuning.sectorSnatchStateFlags != 0;
    return type == kMessageCornerName && tuning.sectorSnatchCurrentFlags != 0;
}

} // namespace

void OsdControlMessageSystemObject::update(float frameTime)
{
    const OnScreenMessageRecord* messages = messagesOf(*this);
    const OsdModule* module = OsdModule::instance;
    // -1 stands for no message, so a missing record and an empty display take the same path.
    const int32_t type = messages != nullptr ? messages->display.current : -1;
    bool shown = false;
    if (context == kFinish)
        shown = type == kMessageFinish;
    else if (context == kWrongWay || context == kWrongWayFlash)
        shown = type == kMessageWrongWay;
    else if (context == kOtcFlags)
        shown = type >= 0 && module != nullptr && cornerFlagShown(type, module->getTuning());
    setVisible(shown);
    // `messages` is read without a test because `shown` needs a type equal to kMessageWrongWay,
    // which -1 must therefore not be. The absolute cosine stays within 0 and 1: phase 0 gives full
    // opacity, a quarter turn none, half a turn full again.
    if (shown && context == kWrongWayFlash)
        setOpacity(std::fabs(std::cos(messages->wrongWayFlash)));
    QeUIControl::update(frameTime);
}

// Green for a corner this player's kart owns, red for another's, grey for nobody's or an unknown corner.
bool OsdControlMessageSystemObject::getBoundObject(uint32_t* out) const
{
    const OnScreenMessageRecord* messages = messagesOf(*this);
    if (messages == nullptr || context != kOtcFlags)
        return false;
    const char* image = nullptr;
    switch (messages->display.current) {
    case kMessageCornerOwned:
        image = "OtcFlags.GreenFlag";
        break;
    case kMessageCornerLost:
        image = "OtcFlags.RedFlag";
        break;
    case kMessageCornerName: {
        const OsdModule* module = OsdModule::instance;
        const OsdRaceView* race = module != nullptr ? &module->getRaceView() : nullptr;
        const char* name = nullptr;
        const Player* owner = nullptr;
        const bool known = race != nullptr && race->corner(int32_t(messages->display.value), &name, &owner);
        const Player* own = race != nullptr && messages->localPlayer >= 0 ? race->localPlayer(uint32_t(messages->localPlayer)) : nullptr;
        // The missing owner is tested before the comparison; otherwise an unowned corner would
        // match a missing local player, null against null, and turn green. With an owner but no
        // local player the flag is red.
        image = !known || owner == nullptr ? "OtcFlags.GreyFlag" : owner == own ? "OtcFlags.GreenFlag" : "OtcFlags.RedFlag";
        break;
    }
    default:
        return false;
    }
    if (out != nullptr)
        *out = qeUIHashName(image);
    return true;
}

void OsdControlMessageSystemText::update(float frameTime)
{
    const OnScreenMessageRecord* messages = messagesOf(*this);
    bool shown = false;
    if (messages != nullptr && messages->display.current >= 0) {
        const uint8_t style = messages->display.style;
        // The bound is checked before the table is read, so a style of 4 or more shows no text
        // control. Style 1 shows just the control with the context "tutorial".
        shown = style < 4 && context == kStyleContexts[style];
    }
    setVisible(shown);
    QeUIControl::update(frameTime);
}

// Does not look at context or style: each text control returns the same message, and update
// decides which one is visible.
bool OsdControlMessageSystemText::getText(char* out, uint32_t capacity) const
{
    const OnScreenMessageRecord* messages = messagesOf(*this);
    if (messages == nullptr || messages->display.current < 0)
        return false;
    qeStringCopy(out, messages->display.text, capacity);
    return true;
}

} // namespace game
