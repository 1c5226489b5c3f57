// The racing-line approach warning: a local human's HUD announces the next volume ahead that
// carries a racing-line approach, in 50 m bands from 200 m, with the approach's corner shape.
#include "kart/track/KartTrackProgress.h"

#include "game_event_structure/Player.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "osd/kart/RacingLineMessage.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"

namespace game {

namespace {

// Volumes stepped past looking ahead; a closed track of zero-length volumes ends the search here.
constexpr uint32_t kMaxApproachSteps = KartTrackProgress::kMaxKnots;

const ApproachProperty* approachOf(const TrackVolume& volume)
{
    // The cast relies on this property id being carried only by approach properties. Callers treat
    // null as a volume without an approach.
    return static_cast<const ApproachProperty*>(volume.findProperty(kPropertyRacingLineApproach, 0));
}

void sendApproachMessage(Kart& kart, int32_t kind, bool show, int32_t value)
{
    RacingLineMessage m = {};
    // Player and owner are used unchecked here; updateApproachWarning tests both before it sends.
    m.quadrant = kart.getPlayer()->getLocalIndex();
    m.kind = kind;
    m.show = show ? 1u : 0u;
    m.value = value;
    kart.owner->sendMessage(&m, "OSDRACINGLINEMESSAGE", sizeof(m));
}

} // namespace

int32_t KartTrackProgress::approachBandOf(float distance)
{
    for (uint32_t band = 1; band <= kApproachBands; ++band) {
        // Each band excludes its near edge and includes its far one: 50 is band 1 and 120 is band
        // 3. Both 0 (inside an approach) and -1 (none found) fall through to 0, so neither warns.
        if (distance > float(band - 1) * kApproachBandWidth && distance <= float(band) * kApproachBandWidth)
            return int32_t(band);
    }
    return 0;
}

float KartTrackProgress::findApproachAhead(const TrackVolume& from, int32_t* value) const
{
    if (const ApproachProperty* here = approachOf(from)) {
        *value = here->approach;
        return 0.0f; // inside it: nothing ahead to announce
    }
    // Starts with what is left of the current volume, then adds each volume passed. With 40 left
    // and a plain volume of 50 next, an approach after it is reported at 90. `value` is written
    // only when an approach is found.
    float distance = from.length - from.getLocalDistance(kart->kartTransform);
    const TrackVolume* v = from.next;
    // Ends at an open chain's end, after a full lap back to `from`, or once the next volume starts
    // beyond the search range.
    for (uint32_t step = 0; v != nullptr && v != &from && step < kMaxApproachSteps && distance <= kApproachSearch;
         ++step, v = v->next) {
        if (const ApproachProperty* ahead = approachOf(*v)) {
            *value = ahead->approach;
            return distance;
        }
        distance += v->length;
    }
    return -1.0f;
}

void KartTrackProgress::updateApproachWarning(const TrackVolume& volumeNow)
{
    if (kart->owner == nullptr || kart->getPlayer() == nullptr || !kart->isLocalHuman() ||
        kart->owner->getRaceMode() == kRaceModeOwnTheCorners)
        return;
    int32_t value = 0;
    // Saved before the new distance overwrites it, since the band change below is judged against
    // the last update.
    const float previous = approachDistance;
    approachDistance = findApproachAhead(volumeNow, &value);
    const int32_t band = approachBandOf(approachDistance);
    const bool warn = band != 0 && facingBackwards == 0;
    // While a warning is up, a message goes out only when it ends or its band changes. Going from
    // 198 to 149 sends band 4 with `show` set, then band 3 with it clear; updates within one band
    // send nothing.
    if (approachActive != 0) {
        if (!warn) {
            approachActive = 0;
            sendApproachMessage(*kart, kRacingLineNone, true, 0);
        } else if (band != approachBandOf(previous)) {
            sendApproachMessage(*kart, band, false, value);
        }
        return;
    }
    if (warn) {
        approachActive = 1;
        sendApproachMessage(*kart, band, true, value);
    }
}

} // namespace game
