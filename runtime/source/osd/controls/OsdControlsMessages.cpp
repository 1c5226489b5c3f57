// Bodies of the on-screen message controls.
#include "osd/controls/OsdControlsMessages.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "osd/elements/OsdElementsStandings.h"

namespace game {

using namespace qevo;

namespace {

constexpr uint32_t kMainAnimation = qeUIHashName("mainAnim");
constexpr uint32_t kSubAnimation = qeUIHashName("subAnim");
constexpr uint32_t kStyleContexts[4] = {qeUIHashName("text"), qeUIHashName("tutorial"), qeUIHashName("small"),
                                        qeUIHashName("go")};

OnScreenMessageRecord* messagesOf(const OsdControl& control)
{
    if (auto* record = control.resolve<OnScreenMessageRecord>())
        return record;
    return static_cast<OnScreenMessageRecord*>(control.parentRecord());
}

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
    if (display.subState == 1 || display.subState == 2 || display.subState == 4 || display.subState == 5)
        ++display.subState;
}

} // namespace

const QeObjectTypeInfo OsdControlMessageSystem::typeInfo("OsdControlMessageSystem", "OsdControlMessageSystem", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlMessageSystemAnim::typeInfo("OsdControlMessageSystemAnim", "OsdControlMessageSystemAnim", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlMessageSystemText::typeInfo("OsdControlMessageSystemText", "OsdControlMessageSystemText", &OsdControl::typeInfo);

void OsdControlMessageSystem::update(float frameTime)
{
    auto* messages = resolve<OnScreenMessageRecord>();
    record = messages;
    setVisible(messages != nullptr && messages->display.state != kMessageIdle);
    QeUIControl::update(frameTime);
}

void OsdControlMessageSystemAnim::update(float frameTime)
{
    OnScreenMessageRecord* messages = messagesOf(*this);
    if (messages != nullptr && messages->display.state != kMessageIdle && messages->display.current >= 0) {
        if (context == kMainAnimation)
            stepMain(messages->display);
        else if (context == kSubAnimation)
            stepSub(messages->display);
    }
    QeUIControl::update(frameTime);
}

void OsdControlMessageSystemText::update(float frameTime)
{
    const OnScreenMessageRecord* messages = messagesOf(*this);
    bool shown = false;
    if (messages != nullptr && messages->display.current >= 0) {
        const uint8_t style = messages->display.style;
        shown = style < 4 && context == kStyleContexts[style];
    }
    setVisible(shown);
    QeUIControl::update(frameTime);
}

bool OsdControlMessageSystemText::getText(char* out, uint32_t capacity) const
{
    const OnScreenMessageRecord* messages = messagesOf(*this);
    if (messages == nullptr || messages->display.current < 0)
        return false;
    qeStringCopy(out, messages->display.text, capacity);
    return true;
}

} // namespace game
