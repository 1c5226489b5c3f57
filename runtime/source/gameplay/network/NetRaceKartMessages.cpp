// Damage states, boost reports and kart actions: checks, send and receipt.
#include "gameplay/network/NetRaceKartMessages.h"

#include "base/core/QeTrace.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

namespace network {

namespace {

// Carries three kart messages between machines: damage state, boost report and kart action. The
// send methods check their arguments, fill a record from the layout of its id and hand it to the
// dispatcher stored by a successful registerMessages; before that they do nothing. Received
// records come back through handle to onMessage, which repeats the checks, looks the kart up by
// player slot and calls it. raceKartMessageValid is shared by the decoder and onMessage, so both
// apply the same limits.
constexpr uint32_t kLastSlot = 11;
constexpr uint32_t kLastAction = 2;
constexpr uint32_t kLastDamageState = 2;

void handle(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    // The dispatcher takes a plain function, so the object travels as owner: it is the `this`
    // given to the registrar in registerMessages, which makes the cast back valid.
    static_cast<NetRaceKartMessages*>(owner)->onMessage(message, fromPeer);
}

} // namespace

bool raceKartMessageValid(const NetGameMessage& message)
{
    // The id picks the record type, so it must be tested before the cast. The limits are unsigned,
    // so one upper bound is enough: a negative index would compare as a huge number and fail.
    switch (message.id) {
    case kNetKartDamageState: {
        const NetKartDamageStateMessage& m = reinterpret_cast<const NetKartDamageStateMessage&>(message);
        return m.kartIndex <= kLastSlot && m.damageState <= kLastDamageState;
    }
    case kNetBoostReport:
        return reinterpret_cast<const NetKartBoostMessage&>(message).playerSlot <= kLastSlot;
    case kNetKartAction: {
        const NetKartActionMessage& m = reinterpret_cast<const NetKartActionMessage&>(message);
        return m.playerSlot <= kLastSlot && m.action <= kLastAction;
    }
    default:
        return false;
    }
}

qevo::QEerrno raceKartDecodeNetMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                       uint32_t* outId)
{
    // The decoder below accepts a first and a last id, not a list. An id moved out of this run
    // would be shut out, or let a foreign id into the range, so the build stops instead.
    static_assert(kNetKartAction == kNetBoostReport + 1 && kNetBoostReport == kNetKartDamageState + 1,
                  "the three ids form one range");
    return netDecodeCheckedMessage(data, bits, kNetKartDamageState, kNetKartAction, &raceKartMessageValid, record,
                                   recordSize, outId);
}

qevo::QEerrno NetRaceKartMessages::registerMessages(NetMessageDispatcher& target)
{
    // Drops an earlier registration first, so registering again, even with another dispatcher,
    // does not leave the old one holding this object.
    unregisterMessages();
    NetMessageRegistrar group(target, this);
    group.add(kNetKartDamageState, &handle);
    group.add(kNetBoostReport, &handle);
    group.add(kNetKartAction, &handle);
    const qevo::QEerrno err = group.finish();
    // Stored only on success: after an error isRegistered stays false and the send methods return
    // early.
    if (err == qevo::QE_OK)
        dispatcher = &target;
    return err;
}

void NetRaceKartMessages::unregisterMessages()
{
    if (dispatcher == nullptr)
        return;
    dispatcher->unregisterMessagesOf(this);
    dispatcher = nullptr;
}

void NetRaceKartMessages::sendBoostReport(uint32_t playerSlot, uint32_t code)
{
    if (dispatcher == nullptr || playerSlot > kLastSlot)
        return;
    NetKartBoostMessage m;
    netInitMessage(&m, *netMessageLayout(kNetBoostReport));
    m.playerSlot = playerSlot;
    m.boostCode = code;
    dispatcher->send(NetMessageRecipients(), m.header);
}

void NetRaceKartMessages::sendKartAction(uint32_t playerSlot, uint32_t action)
{
    // The limits match those of raceKartMessageValid, so a value the receiver would refuse is not
    // sent.
    if (dispatcher == nullptr || playerSlot > kLastSlot || action > kLastAction)
        return;
    NetKartActionMessage m;
    netInitMessage(&m, *netMessageLayout(kNetKartAction));
    m.playerSlot = playerSlot;
    m.action = action;
    dispatcher->send(NetMessageRecipients(), m.header);
}

void NetRaceKartMessages::sendDamageState(uint32_t playerSlot, uint32_t state)
{
    if (dispatcher == nullptr || playerSlot > kLastSlot || state > kLastDamageState)
        return;
    NetKartDamageStateMessage m;
    netInitMessage(&m, *netMessageLayout(kNetKartDamageState));
    m.kartIndex = playerSlot;
    m.damageState = state;
    dispatcher->send(NetMessageRecipients(), m.header);
}

game::Kart* NetRaceKartMessages::findKart(uint32_t playerSlot) const
{
    // A kart's place in the module need not equal its player slot, so the slots are compared one
    // by one and the first match wins. karts is used without a test here; onMessage returns on
    // null before calling.
    for (uint32_t i = 0; i < game::Kart::kMaxKarts; ++i) {
        game::Kart* kart = karts->getKart(i);
        if (kart != nullptr && kart->playerSlot == playerSlot)
            return kart;
    }
    return nullptr;
}

void NetRaceKartMessages::onMessage(const NetGameMessage& message, int32_t fromPeer)
{
    // Must come before the casts below, which rely on a known id and fields in range.
    if (!raceKartMessageValid(message)) {
        qevo::qeTrace("race kart message %u from peer %d refused\n", unsigned(message.id), int(fromPeer));
        return;
    }
    if (karts == nullptr)
        return;
    if (message.id == kNetKartDamageState) {
        const NetKartDamageStateMessage& m = reinterpret_cast<const NetKartDamageStateMessage&>(message);
        game::Kart* kart = findKart(m.kartIndex);
        if (kart == nullptr)
            return;
        // A kart driven here has its damage decided on this machine, so a peer's state must not
        // overwrite it.
        if (kart->locallyDriven) {
            qevo::qeTrace("damage state for kart slot %u driven here from peer %d refused\n", unsigned(m.kartIndex),
                          int(fromPeer));
            return;
        }
        kart->damage.showState(m.damageState);
        return;
    }
    if (message.id == kNetBoostReport) {
        const NetKartBoostMessage& m = reinterpret_cast<const NetKartBoostMessage&>(message);
        game::Kart* kart = findKart(m.playerSlot);
        if (kart == nullptr)
            return;
        if (kart->locallyDriven) {
            qevo::qeTrace("boost report for kart slot %u driven here from peer %d refused\n", unsigned(m.playerSlot),
                          int(fromPeer));
            return;
        }
        kart->requestBoost(m.boostCode);
        return;
    }
    // The check above admits three ids and two have returned, so this can only be an action.
    // Unlike the other two, it is also applied to a kart driven here.
    const NetKartActionMessage& m = reinterpret_cast<const NetKartActionMessage&>(message);
    if (game::Kart* kart = findKart(m.playerSlot))
        kart->applyKartAction(m.action);
}

} // namespace network
