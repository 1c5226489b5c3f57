// The race-side controls. The timer compares whole seconds before and after each frame, so a
// long frame that passes several seconds gives one signal, for the second it lands in.
#include "ui/controls/RaceSideControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/GameModule.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/EventAttributes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ui {

using qevo::qeUIHashName;

namespace {

// Lets layouts drive and follow the race through signals. Events reach the controls in
// onLinkEvent, which compares the pin's hash with the names below, while the countdown and the
// race-finished signal come from update, once a frame. Racing reads the race state through a
// function pointer and hears messages from the bus; RaceFlowMessageControl sends to and hears the
// same bus. Both bind subscriptions to themselves, so these have to be cancelled before the object
// goes, which their destructors do.
constexpr uint32_t kReset = qeUIHashName("reset");
constexpr uint32_t kStop = qeUIHashName("stop");
constexpr uint32_t kTrigger = qeUIHashName("trigger");
constexpr uint32_t kFire = qeUIHashName("fire");
constexpr uint32_t kTick = qeUIHashName("tick");
constexpr uint32_t kEndTick = qeUIHashName("end_tick");
constexpr uint32_t kTimeOutExpired = qeUIHashName("time_out_expired");
constexpr uint32_t kDuration = qeUIHashName("duration");
constexpr uint32_t kQuery = qeUIHashName("query");
constexpr uint32_t kFinished = qeUIHashName("finished");
constexpr uint32_t kRestarted = qeUIHashName("restarted");
constexpr uint32_t kForcePause = qeUIHashName("force_pause");
constexpr uint32_t kSend = qeUIHashName("send");
constexpr uint32_t kListen = qeUIHashName("listen");
constexpr uint32_t kUnlisten = qeUIHashName("unlisten");
constexpr uint32_t kSent = qeUIHashName("sent");
constexpr uint32_t kReceived = qeUIHashName("received");
constexpr uint32_t kStart = qeUIHashName("start");
// Indexed by the race state, so the order must follow the state numbers: 2 answers
// "query_running", and the last entry has to stay at kRaceFinished.
constexpr const char* kQueryAnswers[] = {"query_inactive", "query_starting", "query_running", "query_finished"};
constexpr const char* kBeginRace = "begin_race";
constexpr const char* kBeginMessage = "RACE_FLOW_BEGIN";

int32_t gameRaceState(void* context)
{
    // The context is the game module that findRacingServices stored, and it must not be null. A
    // missing race flow system reads as state 0, inactive.
    const auto* flow = static_cast<const game::GameModule*>(context)->findSystem<game::RaceFlowSystem>();
    return flow != nullptr ? int32_t(flow->getState()) : 0;
}

} // namespace

// ---- TimerControl

const qevo::QeObjectTypeInfo TimerControl::typeInfo("TimerControl", "UITimerControl", &qevo::QeUINodeBase::typeInfo);

const char* TimerControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno TimerControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // The default goes in before the read, so a cutoff left by setTickEndingCutoff or an earlier
    // read does not carry over.
    tickEndingCutoff = kDefaultTickEndingCutoff;
    reader.getInt("tickEndingCutoff", &tickEndingCutoff);
    return qevo::QE_OK;
}

// The timer's two signals are its own: the base handling never sees them.
void TimerControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                               uint32_t sourceSignal)
{
    if (pin.toPin == kReset) {
        float duration = kDefaultDuration;
        // The value is tested for being finite as well as for being read: an infinite duration
        // would never run out, and a NaN would fail the test in update and leave the timer idle.
        if (readEventFloat(pin.attributes, qevo::qeUIAttributesSize(pin.attributes), kDuration, &duration) != qevo::QE_OK ||
            !std::isfinite(duration))
            duration = kDefaultDuration;
        remaining = duration;
    } else if (pin.toPin == kStop) {
        // Zero makes update return before it emits anything, so a stopped timer gives no
        // "time_out_expired".
        remaining = 0.0f;
    } else {
        QeUINodeBase::onLinkEvent(pin, sender, node, sourceSignal);
    }
}

void TimerControl::update(float frameTime)
{
    QeUINodeBase::update(frameTime);
    // Written as a negated comparison so that a NaN counts as idle too. A timer at 0 stays silent
    // until the next "reset".
    if (!(remaining > 0.0f))
        return;
    const float before = remaining;
    remaining -= frameTime;
    if (remaining <= 0.0f) {
        // Zeroed before the signal goes out, and nothing is written after it. A "reset" that comes
        // back through the links while the signal is sent therefore keeps its new duration.
        remaining = 0.0f;
        emitSignal(kTimeOutExpired);
        return;
    }
    // With a cutoff of 5, going from 7.1 to 6.9 lands in second 6 and gives "tick", and going from
    // 6.1 to 5.9 lands in 5 and gives "end_tick". A fresh 10.0 drops to second 9 in its first
    // frame, so the first "tick" comes at once. Falling below 1 gives an "end_tick" for second 0,
    // ahead of the later "time_out_expired".
    const float second = std::floor(remaining);
    if (second < std::floor(before))
        emitSignal(second > float(tickEndingCutoff) ? kTick : kEndTick);
}

bool TimerControl::getDisplayText(qevo::QeUIString& out) const
{
    char text[16];
    // The cast drops the fraction: 9.7 seconds shows "9", and the last second shows "0" while the
    // timer still runs.
    std::snprintf(text, sizeof(text), "%u", unsigned(remaining));
    out.assign(text);
    return true;
}

qevo::QEerrno TimerControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<TimerControl>(module, blockCount);
}

// ---- SingleFireControl

const qevo::QeObjectTypeInfo SingleFireControl::typeInfo("SingleFireControl", "SingleFireControl",
                                                         &qevo::QeUIControl::typeInfo);

const char* SingleFireControl::className() const
{
    return typeInfo.getClassName();
}

void SingleFireControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                    uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kReset) {
        armed = true;
    } else if (pin.toPin == kTrigger && armed) {
        // Disarmed before "fire" is emitted, so a "trigger" that the signal itself causes finds
        // the control disarmed, and a "reset" it causes is not overwritten.
        armed = false;
        emitSignal(kFire);
    }
}

qevo::QEerrno SingleFireControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<SingleFireControl>(module, blockCount);
}

// ---- Blur

const qevo::QeObjectTypeInfo Blur::typeInfo("Blur", "Blur", &qevo::QeUIControl::typeInfo);

const char* Blur::className() const
{
    return typeInfo.getClassName();
}

static void switchEnvironmentBlur(bool on)
{
    // Without the game module or its environment system the switch does nothing.
    game::GameModule* game = game::GameModule::getInstance();
    if (game::EnvironmentSubSystem* environment = game != nullptr ? game->findSystem<game::EnvironmentSubSystem>() : nullptr)
        environment->setPopupBackdrop(on);
}

void Blur::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                       uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // Chosen again at each event, so setSwitch takes effect from the next signal, and passing null
    // brings the environment switch back.
    const BlurSwitch change = switchBlur != nullptr ? switchBlur : &switchEnvironmentBlur;
    if (pin.toPin == kStart)
        change(true);
    else if (pin.toPin == kStop)
        change(false);
}

qevo::QEerrno Blur::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<Blur>(module, blockCount);
}

// ---- Racing

qevo::QEerrno findRacingServices(RacingServices* out)
{
    // On failure out is left as the caller gave it.
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    out->raceState = &gameRaceState;
    out->raceStateContext = game;
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo Racing::typeInfo("Racing", "Racing", &qevo::QeUIControl::typeInfo);

Racing::~Racing()
{
    // Both subscriptions are bound to this object, so a message arriving after its end would call
    // into freed memory.
    cancelSubscriptions();
}

const char* Racing::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno Racing::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    RacingServices found;
    if (findRacingServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    return qevo::QE_OK;
}

void Racing::configure(const RacingServices& given)
{
    // The two subscription objects are reused, so the old subscriptions have to end before they
    // are bound again. This makes repeated calls possible, as each property read makes one.
    cancelSubscriptions();
    services = given;
    game::GameMessageBus* bus = game::GameMessageBus::get();
    // The services are already stored at this point: without a bus "query" and "finished" still
    // work, and just the restart and force-pause signals are missing.
    if (bus == nullptr)
        return;
    restarts.bind<Racing, &Racing::onRestart>(this);
    forcePauses.bind<Racing, &Racing::onForcePause>(this);
    bus->subscribe("RACE_FLOW_RESTART", &restarts);
    bus->subscribe("RACE_FORCE_PAUSE", &forcePauses);
    subscribed = true;
}

void Racing::cancelSubscriptions()
{
    if (!subscribed)
        return;
    restarts.cancel();
    forcePauses.cancel();
    subscribed = false;
}

int32_t Racing::raceState() const
{
    return services.raceState != nullptr ? services.raceState(services.raceStateContext) : 0;
}

void Racing::onRestart(const game::GameMessageHeader*)
{
    // A restart heard while the control is disabled is dropped, not kept for later. onForcePause
    // does the same.
    if (isEffectivelyEnabled())
        emitSignal(kRestarted);
}

void Racing::onForcePause(const game::GameMessageHeader*)
{
    if (isEffectivelyEnabled())
        emitSignal(kForcePause);
}

void Racing::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                         uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kQuery)
        return;
    const int32_t state = raceState();
    // The range is checked before the state is used as an index, so a state of -1 or 4 answers
    // "query_unknown" instead of reading outside the table.
    const bool known = state >= 0 && state < int32_t(sizeof(kQueryAnswers) / sizeof(kQueryAnswers[0]));
    emitSignal(qeUIHashName(known ? kQueryAnswers[state] : "query_unknown"));
}

void Racing::update(float frameTime)
{
    QeUIControl::update(frameTime);
    // There is no latch here, so a listener has to cope with the signal repeating. Any state above
    // 3 counts as finished too.
    if (isEffectivelyEnabled() && raceState() >= kRaceFinished)
        emitSignal(kFinished);
}

qevo::QEerrno Racing::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<Racing>(module, blockCount);
}

// ---- RaceFlowMessageControl

const qevo::QeObjectTypeInfo RaceFlowMessageControl::typeInfo("RaceFlowMessageControl", "RaceFlowMessage",
                                                              &qevo::QeUIControl::typeInfo);

RaceFlowMessageControl::~RaceFlowMessageControl()
{
    stopListening();
}

const char* RaceFlowMessageControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno RaceFlowMessageControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // Fails before setMessages is reached, so both message names stay as they were.
    if (game::GameModule::getInstance() == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Both start at -1 because 0 is the value that names the begin message.
    int32_t toSend = -1, toHear = -1;
    reader.getInt("messageToSend", &toSend);
    reader.getInt("messageToHear", &toHear);
    setMessages(toSend == 0 ? kBeginRace : "", toHear == 0 ? kBeginRace : "");
    return qevo::QE_OK;
}

void RaceFlowMessageControl::setMessages(const char* toSend, const char* toHear)
{
    // The buffers hold 15 characters and the end, and "begin_race" takes 11 bytes. A longer name
    // is cut without notice and then matches nothing in onLinkEvent.
    std::snprintf(messageToSend, sizeof(messageToSend), "%s", toSend);
    std::snprintf(messageToHear, sizeof(messageToHear), "%s", toHear);
}

void RaceFlowMessageControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                         uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // Fetched for each event and tested for null in the branches that use it, so no pointer to the
    // bus is kept here.
    game::GameMessageBus* bus = game::GameMessageBus::get();
    if (pin.toPin == kSend) {
        if (std::strcmp(messageToSend, kBeginRace) == 0 && bus != nullptr) {
            // The message is a bare zeroed header with no data behind it, which is why the size
            // sent is that of the header.
            game::GameMessageHeader message = {};
            bus->send(&message, kBeginMessage, sizeof(message));
        }
        emitSignal(kSent);
    } else if (pin.toPin == kListen) {
        // The listening flag keeps a second "listen" from binding and subscribing an object that
        // is already on the bus.
        if (std::strcmp(messageToHear, kBeginRace) == 0 && bus != nullptr && !listening) {
            heard.bind<RaceFlowMessageControl, &RaceFlowMessageControl::onHeard>(this);
            // The flag follows the result of the subscription: after a failure it stays false, so
            // a later "listen" tries again and stopListening has nothing to cancel.
            listening = bus->subscribe(kBeginMessage, &heard) == qevo::QE_OK;
        }
    } else if (pin.toPin == kUnlisten) {
        stopListening();
    }
}

void RaceFlowMessageControl::onHeard(const game::GameMessageHeader*)
{
    emitSignal(kReceived);
}

void RaceFlowMessageControl::stopListening()
{
    // "unlisten" and the destructor both come here, in either order or repeatedly, and the flag
    // lets just the first of them cancel.
    if (!listening)
        return;
    heard.cancel();
    listening = false;
}

qevo::QEerrno RaceFlowMessageControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<RaceFlowMessageControl>(module, blockCount);
}

} // namespace ui
