// Kart message senders: the record is built on the stack and delivered before the call returns.
#include "kart/module/KartMessages.h"

#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"

namespace game {

// Fills one record per message on the stack and passes its address to the kart's game services,
// all through sendRecord. The template takes the byte count from the record's own type, so the
// size cannot drift from the layout. Headers start as zeros, and the message name travels beside
// the record.
template <class Record>
static void sendRecord(Kart& kart, const char* name, Record& record)
{
    if (kart.owner != nullptr)
        kart.owner->sendMessage(&record, name, sizeof(Record));
}

void kartSendMessage(Kart& kart, const char* name)
{
    KartMessage m = {{0, 0}, &kart};
    sendRecord(kart, name, m);
}

void kartSendValue(Kart& kart, const char* name, uint32_t value)
{
    KartValueMessage m = {{0, 0}, &kart, value};
    sendRecord(kart, name, m);
}

void kartSendTime(Kart& kart, const char* name, float seconds)
{
    KartTimeMessage m = {{0, 0}, &kart, seconds};
    sendRecord(kart, name, m);
}

void kartSendBoostApplied(Kart& kart, uint32_t boost, bool started)
{
    // The initialiser follows the record's field order, which puts the boost code ahead of the
    // kart here.
    BoostAppliedMessage m = {{0, 0}, boost, &kart, uint8_t(started ? 1 : 0)};
    sendRecord(kart, "BOOSTAPPLIED", m);
}

void kartSendWrongWay(Kart& kart, bool wrongWay)
{
    WrongWayMessage m = {{0, 0}, uint8_t(wrongWay ? 1 : 0), &kart};
    sendRecord(kart, "WRONGWAY", m);
}

void kartSendTrackPosition(Kart& kart, uint32_t oldPosition, uint32_t newPosition)
{
    // The message handler takes any position that is not lower as a lost place, so an unchanged
    // one must not go out.
    if (oldPosition == newPosition)
        return;
    TrackPositionMessage m = {{0, 0}, &kart, oldPosition, newPosition};
    sendRecord(kart, "TRACKPOSITIONCHANGED", m);
}

void kartSendForceVisibility(Kart& kart, uint32_t kartIndex, bool visible)
{
    ForceKartVisMessage m = {{0, 0}, kartIndex, uint8_t(visible ? 1 : 0)};
    sendRecord(kart, "FORCEKARTVIS", m);
}

} // namespace game
