// Nearest-player routing, remote kart audibility, layout announcements and tracked sources.
#include "audio/SplitScreenAudioRouter.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "audio/AudioRaceView.h"

namespace game {

using namespace qevo;

namespace {

// Works out which local player a sound belongs to in split screen and picks the matching event id.
// Each update collects the local karts, sets the audibility of the others by distance, announces a
// changed layout and, in split screen, re-routes the tracked sources. The collected kart list is
// shared state: distanceToCollectedKarts relies on it being fresh, while nearestPlayer and
// distanceToNearestPlayer rebuild it themselves. Only slots and player indices are kept, so
// positions are read from the race view again for each measurement.
const uint32_t s_families[SplitScreenAudioRouter::kFamilies][4] = {
    {0xBCC528B9u, 0xBCC528BAu, 0xBCC528BBu, 0xBCC528BCu}, // kart sound C
    {0x99C10894u, 0x99C10895u, 0x99C10897u, 0x99C10896u}, // kart event sound: players 2 and 3 swapped
    {0xA6F2EFA9u, 0xA6F2EFAAu, 0xA6F2EFABu, 0xA6F2EFACu}, // kart sound
    {0x84FA6187u, 0x84FA6188u, 0x84FA6189u, 0x84FA618Au}, // race sound
    {0x1D04EB14u, 0x1D04EB15u, 0x1D04EB16u, 0x1D04EB17u}, // weapon sound
    {0x1B9A550Eu, 0x1B9A550Fu, 0x1B9A5510u, 0x1B9A5511u}, // kart sound B
    {0xFA3F1C91u, 0xFA3F1C92u, 0xFA3F1C93u, 0xFA3F1C94u}, // game sound
    {0xE680F172u, 0xE680F173u, 0xE680F174u, 0xE680F175u}, // game sound B
    {0x6542A8BCu, 0x6542A8BDu, 0x6542A8BEu, 0x6542A8BFu}, // player
    {0x9416C82Au, 0x9416C82Bu, 0x9416C82Cu, 0x9416C82Du}, // driver select
};

// The level follows its target by a tenth each update.
constexpr float kNearbySmoothing = 0.1f;
// A mean squared distance of 2500 (50 units) gives level 0.
constexpr float kNearbyFalloff = 0.0004f;

float distanceSq(const float a[3], const float b[3])
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

QeSoundEventDescriptionHandle findEvent(uint32_t id)
{
    // A failed look-up is not reported separately; callers find out by testing the handle.
    QeSoundEventDescriptionHandle handle;
    qeSoundFindEvent(handle, id);
    return handle;
}

void postOn(QeSoundGameObject* object, uint32_t id)
{
    QeSoundEventDescriptionHandle handle = findEvent(id);
    if (object != nullptr && handle.isValid())
        object->playEvent(handle);
}

} // namespace

uint32_t SplitScreenAudioRouter::familyEventId(Family family, uint32_t player)
{
    // The swapped row makes the table necessary: kKartEventSound for player 2 gives 0x99C10897,
    // not the first id plus 2.
    return family < kFamilies && player < 4 ? s_families[family][player] : 0;
}

void SplitScreenAudioRouter::collectLocalKarts()
{
    localKartCount = 0;
    // Slots are scanned upwards and the scan ends at four local karts, so the list cannot overflow
    // and stays in slot order.
    for (uint32_t slot = 0; slot < AudioRaceView::kSlots && localKartCount < kMaxLocalKarts; ++slot) {
        AudioKartState kart;
        if (race->getKart(slot, &kart) && kart.playerKind == 0)
            localKarts[localKartCount++] = {slot, kart.localIndex};
    }
}

int32_t SplitScreenAudioRouter::nearestPlayer(const float position[3])
{
    collectLocalKarts();
    int32_t best = -1;
    float bestSq = 0.0f;
    for (uint32_t i = 0; i < localKartCount; ++i) {
        AudioKartState kart;
        // A kart may have gone since it was collected, so a failed read skips it.
        if (!race->getKart(localKarts[i].slot, &kart))
            continue;
        const float d = distanceSq(kart.position, position);
        // A negative `best` means nothing found yet, which relies on local indices being 0 or
        // more. The strict comparison lets the lower slot win a tie.
        if (best < 0 || d < bestSq) {
            best = localKarts[i].localIndex;
            bestSq = d;
        }
    }
    return best;
}

float SplitScreenAudioRouter::distanceToNearestPlayer(const float position[3])
{
    collectLocalKarts();
    return distanceToCollectedKarts(position);
}

float SplitScreenAudioRouter::distanceToCollectedKarts(const float position[3])
{
    // Squared distances cannot be negative, so -1 can stand both for "none yet" and for the result
    // without local karts.
    float bestSq = -1.0f;
    for (uint32_t i = 0; i < localKartCount; ++i) {
        AudioKartState kart;
        if (!race->getKart(localKarts[i].slot, &kart))
            continue;
        const float d = distanceSq(kart.position, position);
        if (bestSq < 0.0f || d < bestSq)
            bestSq = d;
    }
    return bestSq;
}

QeSoundEventDescriptionHandle SplitScreenAudioRouter::byPosition(Family family, const float position[3])
{
    // Single screen has nobody to choose between, so the search is skipped and the caller gets an
    // invalid handle.
    if (race->getLayout() == 0)
        return QeSoundEventDescriptionHandle();
    const int32_t player = nearestPlayer(position);
    return player >= 0 && player < 4 ? findEvent(s_families[family][player]) : QeSoundEventDescriptionHandle();
}

QeSoundEventDescriptionHandle SplitScreenAudioRouter::byPlayer(Family family, int32_t player)
{
    return player >= 0 && player < 4 ? findEvent(s_families[family][player]) : QeSoundEventDescriptionHandle();
}

void SplitScreenAudioRouter::addSource(QeSoundGameObjectRef* source, int32_t selector)
{
    if (source == nullptr || sourceCount >= kMaxSources)
        return;
    // The address of the caller's reference is stored, not a copy, and routeSources reads through
    // it on each pass, so call removeSource before that reference goes away. A last player of -1
    // makes the first routing post for whichever player is nearest. Duplicates are not filtered
    // out.
    sources[sourceCount++] = {source, selector, -1};
}

void SplitScreenAudioRouter::removeSource(QeSoundGameObjectRef* source)
{
    for (uint32_t i = 0; i < sourceCount; ++i) {
        if (sources[i].source == source) {
            // The last entry fills the gap, so the order of sources is not kept. Only the first
            // match goes: a source added twice needs two removals.
            sources[i] = sources[--sourceCount];
            return;
        }
    }
}

int32_t SplitScreenAudioRouter::listenerPlayerNumber(uint32_t listenerId)
{
    switch (listenerId) {
    // Two listener ids stand for player 1. The numbers start at 1 here, unlike the 0-based player
    // indices used for routing.
    case 0x24C21B60u:
    case 0x588A1AD7u:
        return 1;
    case 0x588A1AD8u:
        return 2;
    case 0x588A1AD9u:
        return 3;
    case 0x588A1ADAu:
        return 4;
    default:
        return 0;
    }
}

// The local karts are those update has just collected: marking karts audible leaves them as they are.
void SplitScreenAudioRouter::updateRemoteKarts()
{
    uint32_t nearby = 0;
    float nearbySumSq = 0.0f;
    for (uint32_t slot = 0; slot < AudioRaceView::kSlots; ++slot) {
        AudioKartState kart;
        if (!race->getKart(slot, &kart) || kart.playerKind == 0)
            continue;
        const float d = distanceToCollectedKarts(kart.position);
        // With no local kart there is nothing to measure from, so audibility stays as it was and
        // the kart does not count as nearby.
        if (d < 0.0f)
            continue;
        if (d < kAudibleDistanceSq) {
            // The race view is called only when the state changes. At exactly 200 units a kart
            // counts as out of range.
            if (!kart.audible)
                race->setKartAudible(slot, true);
            if (d < kNearbyDistanceSq) {
                ++nearby;
                nearbySumSq += d;
            }
        } else if (kart.audible) {
            race->setKartAudible(slot, false);
        }
    }
    // Karts at 10 and 30 units give squares 100 and 900, a mean of 500 and a target of 1 - 500 *
    // 0.0004 = 0.8. Each counted square is below 2500, so the target stays above 0. The test for
    // zero karts avoids a division by zero.
    const float target = nearby == 0 ? 0.0f : 1.0f - nearbySumSq / float(nearby) * kNearbyFalloff;
    // From level 0 with target 0.8, the first update gives 0.08 and the second 0.152. The step is
    // per call, so the speed depends on the update rate.
    nearbyLevel += (target - nearbyLevel) * kNearbySmoothing;
}

void SplitScreenAudioRouter::announceLayout(uint32_t layout)
{
    // lastLayout starts at -1, which no real layout matches, so the first update announces even
    // single screen.
    if (int32_t(layout) == lastLayout)
        return;
    const uint32_t id = layout == 1 || layout == 2 ? kLayoutTwo : (layout == 3 ? kLayoutFour : kLayoutSingle);
    QeSoundEventDescriptionHandle handle = findEvent(id);
    // The layout is remembered only once the event was posted; after a failure the next update
    // tries again.
    if (qeSoundPostEvent(handle) == QE_OK)
        lastLayout = int32_t(layout);
}

void SplitScreenAudioRouter::routeSources()
{
    for (uint32_t i = 0; i < sourceCount; ++i) {
        Source& entry = sources[i];
        QeSoundGameObject* object = entry.source->get();
        if (object == nullptr)
            continue;
        const int32_t player = nearestPlayer(object->getPosition());
        // An event is posted only when the nearest player changes, not on every update.
        if (player < 0 || player == entry.lastPlayer || race->getLayout() == 0)
            continue;
        entry.lastPlayer = player;
        // For player 2, selector 0 gives 0x9E56F7D6 and any other selector 0x1D04EB16, the id that
        // the weapon sound family also uses for that player.
        postOn(object, (entry.selector == 0 ? kSourceMoveBase0 : kSourceMoveBase1) + uint32_t(player));
    }
}

void SplitScreenAudioRouter::update()
{
    collectLocalKarts();
    updateRemoteKarts();
    const uint32_t layout = race->getLayout();
    announceLayout(layout);
    if (layout != 0)
        routeSources();
}

} // namespace game
