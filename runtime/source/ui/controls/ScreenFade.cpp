// The screen fader's steps, the control that shows it and the console's way to it.
#include "ui/controls/ScreenFade.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "base/core/QeObjectTypeInfo.h"
#include "tasks/console/QeDebugConsole.h"
#include "ui/controls/ControlFactory.h"

namespace ui {

namespace {

// The program's screen fader; the console's commands reach it through this slot.
ScreenFader* s_programFader = nullptr;

constexpr const char* kFadeInCommand = "uifadein";
constexpr const char* kFadeOutCommand = "uifadeout";

// The user data is ignored; the handler reads the slot when the command runs, so it reaches
// whichever fader holds it then. With an empty slot the command still answers OK.
qevo::QEerrno onFadeIn(const qevo::QeConsoleArgList&, void*)
{
    if (s_programFader != nullptr)
        s_programFader->uncover();
    return qevo::QE_OK;
}

qevo::QEerrno onFadeOut(const qevo::QeConsoleArgList&, void*)
{
    if (s_programFader != nullptr)
        s_programFader->cover();
    return qevo::QE_OK;
}

// Once for the program: a name the console knows already stays as it is, and a console not up
// yet is asked again by the next control.
void registerFadeCommands()
{
    if (!qevo::QeDebugConsole::hasCommand(kFadeInCommand))
        qevo::QeDebugConsole::registerCommand(kFadeInCommand, "Set fade in", "", &onFadeIn, &s_programFader);
    if (!qevo::QeDebugConsole::hasCommand(kFadeOutCommand))
        qevo::QeDebugConsole::registerCommand(kFadeOutCommand, "Set fade out", "", &onFadeOut, &s_programFader);
}

} // namespace

// The fade starts from the alpha reached so far, so reversing one halfway does not jump:
// uncovering at 0.5 goes from 0.5 to 0 and still takes the full 0.5 s. The colour goes back to
// white with alpha 0 until the next step writes its byte.
void ScreenFader::begin(float to, float seconds)
{
    start = alpha;
    target = to;
    duration = seconds;
    remaining = seconds;
    colour = kWhite;
}

// Blends from start to target by the share of time used. Covering from 0 over 0.5 s with a frame
// of 0.25 s leaves 0.25 s, progress 0.5 and alpha 0.5, which gives byte 127, as 127.5 is cut.
uint8_t ScreenFader::step(float frameTime)
{
    // With no time left the target is used directly and alpha is not written; this is how set()
    // shows its end state yet keeps the old alpha as the next start.
    float used = target;
    if (remaining > 0.0f) {
        // Stopping at zero makes progress exactly 1 on the last step, so a long frame cannot
        // overshoot the target.
        remaining = remaining > frameTime ? remaining - frameTime : 0.0f;
        const float progress = duration > 0.0f ? 1.0f - remaining / duration : 1.0f;
        alpha = start * (1.0f - progress) + target * progress;
        used = alpha;
    }
    const uint8_t byte = uint8_t(used * 255.0f);
    // Alpha sits in the top byte; the mask keeps the three colour bytes.
    colour = (colour & 0x00FFFFFFu) | (uint32_t(byte) << 24);
    return byte;
}

ScreenFader* programScreenFader()
{
    return s_programFader;
}

const qevo::QeObjectTypeInfo UIFullScreenControl::typeInfo("UIFullScreenControl", "UIFullScreenControl",
                                                           &qevo::QeUIControl::typeInfo);

UIFullScreenControl::~UIFullScreenControl()
{
    // Other controls may exist beside the holder, so the slot and the system's fade are cleared
    // only when they point at this control's own fader.
    if (s_programFader == &fader)
        s_programFader = nullptr;
    qevo::QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    if (system != nullptr && system->getScreenFade() == &fader)
        system->setScreenFade(nullptr);
}

const char* UIFullScreenControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno UIFullScreenControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // The slot is taken before the element is bound, so the returned code is the binding's alone.
    becomeProgramFader();
    return bindElementId(qevo::qeUIHashName(kElementName));
}

void UIFullScreenControl::becomeProgramFader()
{
    // A later control finds the slot full and leaves the system's fade as it is.
    if (s_programFader == nullptr) {
        s_programFader = &fader;
        if (qevo::QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr)
            system->setScreenFade(&fader);
    }
    registerFadeCommands();
}

uint32_t UIFullScreenControl::getOverrideKey() const
{
    return qevo::qeUIHashName(kElementName);
}

void UIFullScreenControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase*, qevo::QeUINodeBase*, uint32_t)
{
    if (pin.toPin == qevo::qeUISignal::show.hash)
        fader.cover();
    else if (pin.toPin == qevo::qeUISignal::hide.hash)
        fader.uncover();
}

void UIFullScreenControl::update(float frameTime)
{
    QeUIControl::update(frameTime);
    // The byte is cut, not rounded, so an alpha below 1/255 already counts as clear and hides the
    // control.
    if (fader.step(frameTime) == 0) {
        setVisible(false);
        return;
    }
    qevo::QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    qevo::QeUIOverrideTable* overrides = system != nullptr ? system->getOverrides() : nullptr;
    qevo::QeUIOverride* overlay = overrides != nullptr ? overrides->find(qevo::qeUIHashName(kElementName)) : nullptr;
    if (overlay == nullptr)
        return;
    // The bit marks the tint as set, so it has to go with the colour written next.
    overlay->setBits |= qevo::QeUIOverride::tintSet;
    overlay->tint = fader.getColour();
    setVisible(true);
}

qevo::QEerrno UIFullScreenControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<UIFullScreenControl>(module, blockCount);
}

} // namespace ui
