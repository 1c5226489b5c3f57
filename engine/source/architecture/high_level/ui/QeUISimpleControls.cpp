// The small controls layouts place: a button, a switch, a fade and the notification node. Each
// lets the node base handle an event first and then adds its own.
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "architecture/high_level/ui/player_input/QeUIInput.h"

#include <cstdio>
#include <cstring>

namespace qevo {
namespace {

// The attribute that carries the players mask out of a button and the value into a notification.
constexpr QeStringId kData{"data"};
constexpr QeStringId kNode{"node"};
// The 16 bits of the binding's state word that hold the opacity; QeUIFade clears them with this
// mask before it writes a new value.
constexpr uint32_t kOpacityField = 0xFFFFu << QeUIElementBinding::kOpacityShift;

// A missing attribute reads as 0, so receivers cannot tell it from a 0 that was sent.
uint32_t payloadUInt(const QeUIPin& pin, const QeStringId& name)
{
    uint32_t value = 0;
    return qeUIGetUIntAttribute(pin.attributes, name.hash, &value) == QE_OK ? value : 0;
}

// A flag property written as a number or a boolean.
void readFlag(const QeUIPropertyReader& reader, const char* key, bool* out)
{
    uint32_t number = 0;
    // The number form is tried first, and any value but 0 means true. Nothing reports a missing
    // key, so callers put their default in the flag beforehand.
    if (reader.getUInt(key, &number) == QE_OK)
        *out = number != 0;
    else
        reader.getBool(key, out);
}

} // namespace

// --- button -------------------------------------------------------------------------------

QEerrno QeUIButton::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    readFlag(reader, "useStartButton", &useStartButton);
    return QE_OK;
}

// The flag set by a press lasts until the next update. A stage offers input after its screens have
// updated, so the flag can be seen until the following frame.
void QeUIButton::update(float frameTime)
{
    QeUIControl::update(frameTime);
    pressed = false;
}

// Writes the players mask into every pin linked to this signal, then emits the signal once. The
// order matters, because receivers read the mask from the pin they are handed.
void QeUIButton::fireWithData(uint32_t signal, uint32_t playersMask)
{
    if (eventLinks != nullptr) {
        for (uint32_t i = 0; i < eventLinks->size(); ++i) {
            QeUILink* link = (*eventLinks)[i];
            // The loop does not stop at the first match: several links may carry the same signal,
            // and each has its own pins.
            if (link->id != signal)
                continue;
            // The pins' attribute blocks belong to the pins; the payload is written in place.
            for (uint32_t p = 0; p < link->pins.size(); ++p)
                qeUISetAttribute(const_cast<uint8_t*>(link->pins[p]->attributes), kData.hash, QeUIAttributeType::ui32,
                                 &playersMask);
        }
    }
    emitSignal(signal);
}

// Returning true marks the input as taken, which keeps it from the screens further down the
// scene's list.
bool QeUIButton::press(uint32_t playersMask)
{
    fireWithData(qeUISignal::pressed.hash, playersMask);
    return true;
}

bool QeUIButton::release(uint32_t playersMask)
{
    fireWithData(qeUISignal::released.hash, playersMask);
    return true;
}

// The node base gets the input first and may use it up. After that only a focused button reads its
// action.
bool QeUIButton::handleInput(const QeUIInputFrame& input)
{
    if (QeUIControl::handleInput(input))
        return true;
    if (!isFocused() || input.input == nullptr)
        return false;
    const QeUIActionState& state =
        input.input->getActionState(useStartButton ? QeUIMenuAction::select : QeUIMenuAction::selectNotStart);
    // Tested before the release, so a frame that carries both flags reports the press.
    if ((state.flags & QeUIActionState::pressed) != 0) {
        pressed = true;
        return press(state.playersMask);
    }
    if ((state.flags & QeUIActionState::released) != 0) {
        // The flag is still set while released is being sent and is cleared only afterwards, so a
        // receiver of the signal can still see the button as pressed.
        const bool taken = release(state.playersMask);
        pressed = false;
        return taken;
    }
    return false;
}

void QeUIButton::onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(signal, sender, node, sourceSignal);
    // A press by signal needs no focus and carries a players mask of 0. No released signal follows
    // from here.
    if (signal.toPin == qeUISignal::press.hash) {
        pressed = true;
        press(0);
    }
}

// --- key listener -------------------------------------------------------------------------

QEerrno QeUIKeyListener::setAction(const char* actionName, uint8_t which)
{
    // An empty name is refused and leaves the present action and checks as they were.
    if (actionName == nullptr || actionName[0] == 0)
        return qeSetErrno(QE_ENOATTR);
    // Only the hash is kept; handleInput looks the action up by it.
    actionId = qeUIHashName(actionName);
    checks = which;
    return QE_OK;
}

QEerrno QeUIKeyListener::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    // Maps each property to its check bit and its default. A layout that sets only "hold" to true
    // ends up with onPress and onHold, because press is on unless it is switched off.
    static const struct {
        const char* key;
        Check check;
        bool byDefault;
    } kChecks[] = {{"press", onPress, true}, {"hold", onHold, false}, {"release", onRelease, false},
                   {"repeat", onRepeat, false}, {"doubleclick", onDoubleClick, false}};
    uint8_t which = 0;
    for (const auto& c : kChecks) {
        bool on = c.byDefault;
        readFlag(reader, c.key, &on);
        which |= on ? c.check : 0;
    }
    char name[64] = {};
    // A missing name becomes an empty one, which setAction refuses, so a key listener without an
    // action_name fails to load.
    if (reader.readText("action_name", name, sizeof(name)) != QE_OK)
        name[0] = 0;
    return setAction(name, which);
}

// Unlike the button, this needs no focus: it is enough that the listener is enabled.
bool QeUIKeyListener::handleInput(const QeUIInputFrame& input)
{
    if (QeUIControl::handleInput(input))
        return true;
    if (!isEffectivelyEnabled() || input.input == nullptr)
        return false;
    const QeUIActionState& state = input.input->findAction(actionId);
    // The order of the rows is the order of precedence.
    static const struct {
        Check check;
        uint8_t bit;
        const QeStringId* signal;
    } kOrder[] = {{onPress, QeUIActionState::pressed, &qeUISignal::pressed},
                  {onHold, QeUIActionState::held, &qeUISignal::held},
                  {onRelease, QeUIActionState::released, &qeUISignal::released},
                  {onRepeat, QeUIActionState::repeated, &qeUISignal::repeat},
                  {onDoubleClick, QeUIActionState::doublePressed, &qeUISignal::doubleclick}};
    // At most one signal is sent per frame. If an action is flagged as both pressed and held and
    // both are checked, only pressed fires; with onPress off, held fires instead.
    for (const auto& o : kOrder) {
        if ((checks & o.check) != 0 && (state.flags & o.bit) != 0) {
            emitSignal(o.signal->hash);
            return true;
        }
    }
    return false;
}

// --- toggle -------------------------------------------------------------------------------

QEerrno QeUIToggle::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    reader.getInt("toggleType", &toggleType);
    QeUIPropertyReader property(reader.getPackage(), QeUIDocDict{});
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    // Without a "property" set the toggle stays unbound, and handleInput then steps nothing.
    if (system != nullptr && system->getMarshals() != nullptr && reader.readPropertySet("property", &property) == QE_OK) {
        QeUIDataBinding* binding = qeUIReadDataBinding(qeUIBoundDataRegistry(), *system->getMarshals(), property);
        uint32_t context = 0;
        property.getUInt("context", &context);
        // A binding that could not be attached has no other holder, so it goes back to the
        // registry here.
        if (binding != nullptr && setBoundData(binding, context) != QE_OK)
            qeUIBoundDataRegistry().releaseBinding(binding);
    }
    return QE_OK;
}

// Moves the bound value by one and tells the listeners. It returns true even when the value did
// not change, so a push at the end of the range is still used up and moves nothing else.
bool QeUIToggle::step(QeUIDataBinding& binding, bool upwards)
{
    if (upwards ? binding.increment() : binding.decrement()) {
        emitSignal(qeUISignal::valueChanged.hash);
        emitSignal(upwards ? qeUISignal::toggleRight.hash : qeUISignal::toggleLeft.hash);
        onStepped(binding);
    } else {
        emitSignal(qeUISignal::noChange.hash);
    }
    return true;
}

// Turns the action that fits the toggle type into one step up or down. An unbound or disabled
// toggle leaves the input to others.
bool QeUIToggle::handleInput(const QeUIInputFrame& input)
{
    if (QeUIControl::handleInput(input))
        return true;
    if (!isEffectivelyEnabled() || !isBound() || input.input == nullptr)
        return false;
    // Repeats count as well as presses, so holding a direction keeps stepping.
    const auto steps = [&input](QeUIMenuAction action) {
        return (input.input->getActionState(action).flags & (QeUIActionState::pressed | QeUIActionState::repeated)) != 0;
    };
    bool up = false, down = false;
    if (toggleType == sideways && isFocused()) {
        up = steps(QeUIMenuAction::right);
        down = steps(QeUIMenuAction::left);
    } else if (toggleType == paged) {
        up = steps(QeUIMenuAction::pageRight);
        down = steps(QeUIMenuAction::pageLeft);
    } else if (toggleType == selectCycles && isFocused()) {
        up = steps(QeUIMenuAction::select);
    }
    // Sent for every toggle type and before the step. With selectCycles a successful select gives
    // pressed, value_changed and toggle_right in that order; with the other types it does not by
    // itself use up the input.
    if (isFocused() && steps(QeUIMenuAction::select))
        emitSignal(qeUISignal::pressed.hash);
    QeUIDataBinding& binding = *boundData->binding;
    // Up wins if both directions arrive in the same frame.
    if (up)
        return step(binding, true);
    if (down)
        return step(binding, false);
    return false;
}

// --- label --------------------------------------------------------------------------------

QEerrno QeUILabel::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    char id[kMaxStringId + 1] = {};
    reader.readText("stringId", id, sizeof(id));
    // Text is localised unless the layout says otherwise.
    bool localised = true;
    readFlag(reader, "localiseString", &localised);
    setStringId(id, localised);
    return QE_OK;
}

// Ids longer than kMaxStringId are cut. The id must not be null. The display is rebuilt at once
// and does not wait for the next update.
void QeUILabel::setStringId(const char* id, bool localised)
{
    const size_t length = strnlen(id, kMaxStringId);
    memcpy(stringId, id, length);
    stringId[length] = 0;
    localise = localised;
    refresh();
}

// Runs on every update, so a change in the localised text shows without any signal; the
// comparisons avoid assigning a text that is already there.
void QeUILabel::refresh()
{
    // No id shows nothing: only a key the language lacks shows as "<key>".
    if (!localise || stringId[0] == '\0') {
        display.assign(stringId);
        return;
    }
    const char* text = owner != nullptr ? owner->localise(stringId) : nullptr;
    if (text == nullptr) {
        char missing[128];
        snprintf(missing, sizeof(missing), "<%s>", stringId);
        if (display.compare(missing) != 0)
            display.assign(missing);
        return;
    }
    // Bound data rules out this shortcut, because its value may change while the localised text
    // stays the same.
    if (lastLocalised.compare(text) == 0 && boundData == nullptr)
        return;
    lastLocalised.assign(text);
    // The display starts again from the plain localised text each time, so getText never works on
    // its own earlier result.
    display.assign(text);
    if (boundData != nullptr && boundData->binding != nullptr)
        boundData->binding->getText(display, boundData->context);
}

void QeUILabel::update(float frameTime)
{
    QeUIControl::update(frameTime);
    refresh();
}

bool QeUILabel::getDisplayText(QeUIString& out) const
{
    out.copy(display);
    return true;
}

// The remembered text has to go together with the display; if it stayed, the next refresh could
// find the text unchanged and leave the display empty.
void QeUILabel::resetChildren()
{
    QeUIControl::resetChildren();
    display.release();
    lastLocalised.release();
}

void QeUILabel::release()
{
    display.release();
    lastLocalised.release();
    QeUIControl::release();
}

// --- switch -------------------------------------------------------------------------------

QEerrno QeUISwitch::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    // Holds the name id of the child to show first, not its index.
    reader.getInt("initialSwitch", &current);
    return QE_OK;
}

// Every child with this name id gets the signal. The pin is built anew for each, since it names
// the child's own id as its target.
void QeUISwitch::sendTo(uint32_t nameKey, uint32_t signal, uint32_t source)
{
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUINodeBase* child = getChild(i);
        if (child->getNameId() != nameKey)
            continue;
        QeUIPin pin{};
        pin.set(signal, child->getId());
        child->onLinkEvent(pin, this, this, source);
    }
}

// Each child is told either to show or to hide, so the starting state does not depend on how the
// children were loaded.
void QeUISwitch::initialise()
{
    QeUIControl::initialise();
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUINodeBase* child = getChild(i);
        QeUIPin pin{};
        pin.set(child->getNameId() == uint32_t(current) ? qeUISignal::show.hash : qeUISignal::hide.hash, child->getId());
        child->onLinkEvent(pin, this, this, qeUISignal::enabled.hash);
    }
}

void QeUISwitch::onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(signal, sender, node, sourceSignal);
    if (signal.toPin != qeUISignal::switchTo.hash)
        return;
    // A signal without a "node" attribute gives key 0.
    const uint32_t key = payloadUInt(signal, kNode);
    // With both at 0 there is nothing to swap. Going from 5 to 7 hides the children named 5 and
    // shows those named 7; the rest hear nothing.
    if (current != 0 || key != 0) {
        for (uint32_t i = 0; i < getChildCount(); ++i) {
            QeUINodeBase* child = getChild(i);
            QeUIPin pin{};
            // Hide goes before show, so switching to the child that is already current leaves it
            // shown.
            if (child->getNameId() == uint32_t(current)) {
                pin.set(qeUISignal::hide.hash, child->getId());
                child->onLinkEvent(pin, this, this, sourceSignal);
            }
            if (child->getNameId() == key) {
                pin.set(qeUISignal::show.hash, child->getId());
                child->onLinkEvent(pin, this, this, sourceSignal);
            }
        }
    }
    // Set only after the loop, which still needs the old value to find what to hide.
    current = int32_t(key);
}

// --- fade ---------------------------------------------------------------------------------

QEerrno QeUIFade::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    char name[64];
    if (reader.readText("override", name, sizeof(name)) == QE_OK)
        overrideHash = qeUIHashName(name);
    reader.getFloat("fadeTime", &fadeTime);
    // Elapsed equal to fadeTime means at rest, so loading a fade neither starts one nor fires a
    // faded signal.
    elapsed = fadeTime;
    return QE_OK;
}

// The level runs from 0 to 1 when fading up and from 1 to 0 when fading down: with a fadeTime of 2
// and 0.5 elapsed it is 0.25 up and 0.75 down.
float QeUIFade::getLevel() const
{
    // A fade of no time has already arrived: no division, no NaN in the opacity.
    const float done = fadeTime > 0.0f ? elapsed / fadeTime : 1.0f;
    return up ? done : 1.0f - done;
}

// Writes the level to two places, the named override and the node's own element; either may be
// absent.
void QeUIFade::apply()
{
    const float level = getLevel();
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    if (system != nullptr && system->getOverrides() != nullptr) {
        if (QeUIOverride* record = system->getOverrides()->find(overrideHash)) {
            record->setBits |= QeUIOverride::fadeSet;
            record->fade = level;
        }
    }
    if (elementBinding != nullptr) {
        // Scales the level to 16 bits: 1 gives 65535 and 0.25 gives 16383. The level must stay
        // within 0 to 1, or the shifted value would no longer fit the opacity field.
        const uint32_t opacity = uint32_t(level * 65535.0f);
        elementBinding->state = (elementBinding->state & ~kOpacityField) | (opacity << QeUIElementBinding::kOpacityShift);
    }
}

void QeUIFade::update(float frameTime)
{
    QeUIControl::update(frameTime);
    // Comparing floats exactly works here because the step below sets elapsed to fadeTime itself
    // on arrival. The faded signal thus fires once per fade.
    if (elapsed != fadeTime) {
        elapsed += frameTime;
        if (elapsed >= fadeTime) {
            elapsed = fadeTime;
            emitSignal(up ? qeUISignal::fadedUp.hash : qeUISignal::fadedDown.hash);
        }
    }
    // Applied at rest too, so an override or element that appears later still gets the level.
    apply();
}

void QeUIFade::onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(signal, sender, node, sourceSignal);
    const bool toUp = signal.toPin == qeUISignal::fadeUp.hash;
    if (!toUp && signal.toPin != qeUISignal::fadeDown.hash)
        return;
    // The same direction again while under way carries on.
    if (up == toUp && elapsed < fadeTime)
        return;
    up = toUp;
    // Mirrors the progress so that a turn midway does not jump: 0.5 of 2 seconds up is level 0.25,
    // and turning down makes elapsed 1.5, which is again 0.25. From rest it becomes 0 and the
    // whole fade runs.
    elapsed = fadeTime - elapsed;
    apply();
}

// --- notification -------------------------------------------------------------------------

QEerrno QeUINotification::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    reader.readText("NotifyName", notifyName, sizeof(notifyName));
    return QE_OK;
}

// Longer names are cut at kMaxNotifyName. The name must not be null.
void QeUINotification::setNotifyName(const char* name)
{
    const size_t length = strnlen(name, kMaxNotifyName);
    memcpy(notifyName, name, length);
    notifyName[length] = 0;
}

void QeUINotification::onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node,
                                   uint32_t sourceSignal)
{
    // Here the flow point is notified before the node base sees the signal. A notification without
    // a name sends nothing, and a missing "data" attribute is passed on as 0.
    if (signal.toPin == qeUISignal::notify.hash && notifyName[0] != 0) {
        QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
        if (system != nullptr)
            system->notifyFlowPoint(notifyName, payloadUInt(signal, kData));
    }
    QeUIControl::onLinkEvent(signal, sender, node, sourceSignal);
}

} // namespace qevo
