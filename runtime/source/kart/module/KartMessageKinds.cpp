// The kart's message handler: which kart messages say what, and to which kart.
#include "kart/module/KartMessageKinds.h"

#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"

namespace game {

namespace {

// Turns records from the message bus into numbered kinds for the karts they name. subscribe binds
// one subscription per entry of kMessageNames, all to onMessage, which finds the record's id among
// them and passes the slot number to dispatch. The enum, the name table and the subscriptions
// therefore share one order, and an entry moved in one must move in the others. dispatch reads the
// record in the layout of its message and calls tell, or sayLine for a boost that starts.
enum MessageIndex : uint32_t {
    eAirTime, eActualCollisionHit, eTerrainHit, eActualWeaponHit, eBoostApplied, eOpponentLapped,
    eKartDamaged, eOvertake, eTrackPosition, eOutOfFuel, eFinish, eWrongWay, eHorn, eRacingLineBoost, eKartContact,
};

// In MessageIndex order.
const char* const kMessageNames[KartMessageKinds::kMessages] = {
    "AIRTIME", "ACTUALCOLLISIONHIT", "COLLISIONWITHTERRAIN", "ACTUALWEAPONHIT", "BOOSTAPPLIED", "OPPONENTLAPPED",
    "DAMAGESTATECHANGED", "OVERTAKEOPPONENT", "TRACKPOSITIONCHANGED", "KARTOUTOFFUEL", "ONKARTFINISH", "WRONGWAY",
    "HONKHORN", "RACINGLINEONBOOST", "KARTTOKARTCOLLISION",
};

constexpr uint32_t kMajorDamageState = 0;
constexpr uint32_t kMinorDamageState = 1;

void tell(Kart* kart, uint32_t kind)
{
    if (kart != nullptr)
        kart->onMessageKind(kind);
}

// A line the game audio's message mapping leaves out, asked of the driver directly.
void sayLine(Kart* kart, uint32_t kind)
{
    if (kart != nullptr && kart->owner != nullptr)
        kart->owner->playDriverLine(*kart, kind);
}

void onPair(const GameMessageHeader* record, uint32_t kindOfKart, uint32_t kindOfOther)
{
    if (const KartPairMessage* m = messageAs<KartPairMessage>(record)) {
        // A pair that names one kart twice is dropped, or that kart would be told both sides of
        // the event.
        if (m->kart == m->other)
            return;
        tell(m->kart, kindOfKart);
        tell(m->other, kindOfOther);
    }
}

void onDamageState(const GameMessageHeader* record)
{
    const KartValueMessage* m = messageAs<KartValueMessage>(record);
    if (m == nullptr)
        return;
    // A damaged state gives two kinds, the common one first and its grade second. State 2, no
    // damage, matches neither branch and stays silent.
    if (m->value == kMajorDamageState) {
        tell(m->kart, kKindDamaged);
        tell(m->kart, kKindMajorDamage);
    } else if (m->value == kMinorDamageState) {
        tell(m->kart, kKindDamaged);
        tell(m->kart, kKindMinorDamage);
    }
}

void onWeaponHit(const GameMessageHeader* record)
{
    if (const ActualWeaponHitMessage* m = messageAs<ActualWeaponHitMessage>(record)) {
        tell(m->victim, kKindWeaponHitVictim);
        // A kart hit by its own weapon is told the victim's kind alone.
        if (m->attacker != m->victim)
            tell(m->attacker, kKindWeaponHitAttacker);
    }
}

void dispatch(uint32_t index, const GameMessageHeader* record)
{
    switch (index) {
    case eAirTime:
        if (const KartTimeMessage* m = messageAs<KartTimeMessage>(record); m != nullptr && m->seconds >= kLongJumpSeconds)
            tell(m->kart, kKindLongJump);
        break;
    case eActualCollisionHit:
        if (const CollisionHitMessage* m = messageAs<CollisionHitMessage>(record))
            tell(m->kart, kKindKnocked);
        break;
    case eTerrainHit:
        // `seconds` holds the impact strength here, so 5.0 is the weakest impact that counts as a
        // knock.
        if (const KartTimeMessage* m = messageAs<KartTimeMessage>(record); m != nullptr && m->seconds >= kHardTerrainImpact)
            tell(m->kart, kKindKnocked);
        break;
    case eActualWeaponHit:
        onWeaponHit(record);
        break;
    case eBoostApplied:
        // The same message marks the end of a boost with `started` 0, which must not bring the
        // line again.
        if (const BoostAppliedMessage* m = messageAs<BoostAppliedMessage>(record); m != nullptr && m->started != 0)
            sayLine(m->kart, kKindBoostStarted);
        break;
    case eOpponentLapped:
        onPair(record, kKindLappedOpponent, kKindSetBack);
        break;
    case eKartDamaged:
        onDamageState(record);
        break;
    case eOvertake:
        onPair(record, kKindOvertook, kKindOvertaken);
        break;
    case eTrackPosition:
        // Positions count from 0 at the leader, so going from 3 to 2 is a gain. Equal positions
        // would come out as a loss; kartSendTrackPosition holds those back.
        if (const TrackPositionMessage* m = messageAs<TrackPositionMessage>(record); m != nullptr)
            tell(m->kart, m->newPosition < m->oldPosition ? kKindGainedPlace : kKindLostPlace);
        break;
    case eOutOfFuel:
        if (const KartMessage* m = messageAs<KartMessage>(record))
            tell(m->kart, kKindSetBack);
        break;
    case eFinish:
        if (const KartFinishMessage* m = messageAs<KartFinishMessage>(record))
            tell(m->kart, finishMessageKind(m->position));
        break;
    case eWrongWay:
        if (const WrongWayMessage* m = messageAs<WrongWayMessage>(record); m != nullptr && m->wrongWay != 0)
            tell(m->kart, kKindWrongWay);
        break;
    case eHorn:
        if (const KartMessage* m = messageAs<KartMessage>(record))
            tell(m->kart, kKindHorn);
        break;
    case eRacingLineBoost:
        if (const KartMessage* m = messageAs<KartMessage>(record))
            tell(m->kart, kKindRacingLineBoost);
        break;
    case eKartContact: // the attacker first, the kart run into second
        if (const KartPairMessage* m = messageAs<KartPairMessage>(record); m != nullptr && m->kart != m->other)
            tell(m->other, kKindBumped);
        break;
    default:
        break;
    }
}

} // namespace

// Position 0 gives first, 1 and 2 podium, 3 to 5 midfield, and 6 or more low. A negative position
// counts as first.
uint32_t finishMessageKind(int32_t position)
{
    if (position <= 0)
        return kKindFinishedFirst;
    if (position <= 2)
        return kKindFinishedPodium;
    if (position <= 5)
        return kKindFinishedMidfield;
    return kKindFinishedLow;
}

void KartMessageKinds::subscribe()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (uint32_t i = 0; i < kMessages; ++i) {
        subscriptions[i] = MessageSubscription();
        subscriptions[i].bind<KartMessageKinds, &KartMessageKinds::onMessage>(this);
        // Without a bus the subscriptions are still bound to this object but are not registered
        // anywhere.
        if (bus != nullptr)
            bus->subscribe(kMessageNames[i], &subscriptions[i]);
    }
}

void KartMessageKinds::cancel()
{
    // Only slots with a non-zero id are cancelled. Each is then overwritten with a fresh
    // subscription, so that no old id is left for onMessage to match.
    for (MessageSubscription& subscription : subscriptions)
        if (subscription.id != 0) {
            subscription.cancel();
            subscription = MessageSubscription();
        }
}

void KartMessageKinds::onMessage(const GameMessageHeader* record)
{
    // The slot number doubles as the MessageIndex. A record whose id matches no slot is ignored.
    for (uint32_t i = 0; i < kMessages; ++i)
        if (subscriptions[i].id == record->id) {
            dispatch(i, record);
            return;
        }
}

} // namespace game
