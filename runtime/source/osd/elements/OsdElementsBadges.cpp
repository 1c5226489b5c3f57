// The award badges.
#include "osd/elements/OsdElementsBadges.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "osd/OsdModule.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"

namespace game {

namespace {

constexpr int32_t kModeTimeTrial = 8;

} // namespace

OsdElementAwardBadges::OsdElementAwardBadges(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
    awards.bind<OsdElementAwardBadges, &OsdElementAwardBadges::onAwardBadge>(this);
}

OsdElementAwardBadges::~OsdElementAwardBadges()
{
    // The subscription is bound to this object, so it must end before the object does, even if
    // detach was not called.
    awards.cancel();
}

void OsdElementAwardBadges::attach(int32_t quadrant, Player* owner)
{
    OsdElement::attach(quadrant, owner);
    // Without a bus the element is still attached, but no award message reaches it.
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe("OSDAWARDBADGE", &awards);
}

void OsdElementAwardBadges::detach()
{
    awards.cancel();
    OsdElement::detach();
}

void OsdElementAwardBadges::resetState()
{
    for (AwardBadgeSlot& slot : record.slots) {
        // The layout is carried over the reset, so a cleared slot keeps its last place on screen
        // instead of a default transform.
        const OsdTransform layout = slot.layout;
        slot = AwardBadgeSlot{};
        slot.layout = layout;
    }
    for (AwardBadgeQueued& queued : record.queue)
        queued = AwardBadgeQueued{};
}

void OsdElementAwardBadges::onAwardBadge(const GameMessageHeader* message)
{
    const auto* badge = messageAs<OsdAwardBadgeMessage>(message);
    // The negative test has to come first: cut down to a byte, a localPlayer of -1 would equal a
    // localIndex of 255.
    if (badge == nullptr || localPlayer < 0 || uint8_t(badge->localIndex) != uint8_t(localPlayer))
        return;
    // Once the player has finished a time trial, further awards are ignored.
    if (getRaceMode() == kModeTimeTrial && raceData != nullptr && raceData->finished != 0)
        return;
    award(badge->badge, int32_t(badge->count), badge->once, badge->target);
}

// The first free slot takes the award; with none it waits in the queue, and a full queue drops it.
bool OsdElementAwardBadges::award(int32_t badge, int32_t count, uint8_t hideCount, int32_t relatedPlayer)
{
    const AwardBadgeQueued award{badge, count, hideCount, relatedPlayer};
    // An idle slot settles the matter: if fill cannot resolve the badge, the award is not queued
    // either.
    for (AwardBadgeSlot& slot : record.slots) {
        if (slot.mainState == kBadgeIdle)
            return fill(slot, award);
    }
    const char* image = nullptr;
    const char* name = nullptr;
    // The lookup only checks that the badge exists, so that an unknown one takes no place in the
    // queue. The strings are not kept; fill looks them up again when the award gets its slot.
    if (links.race == nullptr || !links.race->badgeRecord(badge, &image, &name))
        return false;
    for (AwardBadgeQueued& queued : record.queue) {
        // takeQueued shifts the queue forward, so waiting awards stand together at the front and
        // the first empty place is behind the latest arrival.
        if (queued.badge < 0) {
            queued = award;
            return true;
        }
    }
    return false;
}

bool OsdElementAwardBadges::fill(AwardBadgeSlot& slot, const AwardBadgeQueued& award)
{
    const char* image = nullptr;
    const char* name = nullptr;
    // The lookup comes before the first write to the slot, so a failure leaves it as it was, idle
    // and free for another award.
    if (links.race == nullptr || !links.race->badgeRecord(award.badge, &image, &name))
        return false;
    slot.mainState = kBadgeEntering;
    slot.textState = kBadgeEntering;
    slot.mainTimer = slot.textTimer = 0.0f;
    slot.badge = award.badge;
    slot.count = award.count;
    slot.hideCount = award.hideCount;
    slot.relatedPlayer = award.relatedPlayer;
    slot.image = image;
    slot.name = name;
    slot.shortText = 0;
    makeNewest(slot);
    return true;
}

void OsdElementAwardBadges::makeNewest(AwardBadgeSlot& newest)
{
    newest.position = 0;
    newest.layout = record.positions[0];
    for (AwardBadgeSlot& slot : record.slots) {
        // Idle slots hold no place and are not pushed. Counting stops at kPositionLimit.
        if (&slot == &newest || slot.mainState == kBadgeIdle || slot.position >= AwardBadgesRecord::kPositionLimit)
            continue;
        ++slot.position;
        // Positions can pass the last place. With slots A, B and C at 0, 1 and 2, a new badge in B
        // takes 0 and pushes A to 1 and C to 3; C then has no entry in positions and keeps the
        // layout it had.
        if (slot.position < int32_t(AwardBadgesRecord::kSlots))
            slot.layout = record.positions[slot.position];
    }
}

void OsdElementAwardBadges::update(float dt)
{
    if (localPlayer < 0)
        return;
    for (AwardBadgeSlot& slot : record.slots) {
        slot.localPlayer = localPlayer;
        if (slot.mainState == kBadgeIdle)
            continue;
        // runSlot goes first because it can start the text's way out or refill the slot, and
        // runText then works on that state in the same frame.
        runSlot(slot, dt);
        runText(slot, dt);
        // The layout is read again each frame, so a slot follows its place if the node controls
        // move it. The state is tested anew because runSlot may just have emptied the slot.
        if (slot.mainState != kBadgeIdle && slot.position >= 0 && slot.position < int32_t(AwardBadgesRecord::kSlots))
            slot.layout = record.positions[slot.position];
    }
}

void OsdElementAwardBadges::runSlot(AwardBadgeSlot& slot, float dt)
{
    slot.mainTimer += dt;
    const bool related = slot.relatedPlayer != AwardBadgeSlot::kNoPlayer;
    switch (slot.mainState) {
    case kBadgeShown:
        // The state moves on to holding in the same step, so the cue sounds once for each badge.
        if (links.race != nullptr)
            links.race->playPlayerCue(kAwardCue, localPlayer, kCueCategory);
        slot.mainState = kBadgeHolding;
        slot.mainTimer = 0.0f;
        break;
    case kBadgeHolding:
        // Without a related player the main timer alone ends the hold. With one, the text decides:
        // the badge stays until the second name has been held for kShortSeconds, however long the
        // change of names took.
        if ((!related && slot.mainTimer >= kHoldSeconds) ||
            (related && slot.textState == kBadgeHolding && slot.shortText != 0 && slot.textTimer >= kShortSeconds)) {
            // Badge and text are sent out together, which also keeps runText from starting
            // anything new for this award.
            slot.mainState = kBadgeStartOut;
            slot.textState = kBadgeStartOut;
            slot.textTimer = 0.0f;
        }
        break;
    case kBadgeOutDone:
        takeQueued(slot);
        break;
    default:
        break;
    }
}

// With another player named, the badge's name gives way after 1.5 s to that player's.
void OsdElementAwardBadges::runText(AwardBadgeSlot& slot, float dt)
{
    slot.textTimer += dt;
    const bool related = slot.relatedPlayer != AwardBadgeSlot::kNoPlayer;
    switch (slot.textState) {
    case kBadgeShown:
        slot.textState = kBadgeHolding;
        slot.textTimer = 0.0f;
        break;
    case kBadgeHolding:
        // shortText is still 0 only while the badge's own name shows, so this starts the change of
        // names once.
        if (related && slot.shortText == 0 && slot.textTimer >= kShortSeconds) {
            slot.textState = kBadgeStartShortOut;
            slot.textTimer = 0.0f;
        }
        break;
    case kBadgeOutDone:
        // The text is out of view here, so the name can be swapped before it comes in again. When
        // the text goes out at the end of the badge, shortText is already 1 and nothing restarts.
        if (related && slot.shortText == 0) {
            slot.shortText = 1;
            slot.textState = kBadgeStartIn;
            slot.textTimer = 0.0f;
        }
        break;
    default:
        break;
    }
}

// The slot is cleared, then the oldest waiting award takes it.
void OsdElementAwardBadges::takeQueued(AwardBadgeSlot& slot)
{
    const OsdTransform layout = slot.layout;
    slot = AwardBadgeSlot{};
    slot.layout = layout;
    // The front entry is copied before the shift overwrites it. If it was empty the slot simply
    // stays idle.
    const AwardBadgeQueued oldest = record.queue[0];
    for (uint32_t q = 1; q < AwardBadgesRecord::kQueue; ++q)
        record.queue[q - 1] = record.queue[q];
    record.queue[AwardBadgesRecord::kQueue - 1] = AwardBadgeQueued{};
    if (oldest.badge >= 0)
        fill(slot, oldest);
}

// ---- Badge results

OsdElementBadgeResult::OsdElementBadgeResult(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
    finished.bind<OsdElementBadgeResult, &OsdElementBadgeResult::onRaceFinished>(this);
}

OsdElementBadgeResult::~OsdElementBadgeResult()
{
    finished.cancel();
}

void OsdElementBadgeResult::attach(int32_t quadrant, Player* owner)
{
    OsdElement::attach(quadrant, owner);
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe("RACE_FLOW_FINISHED", &finished);
}

void OsdElementBadgeResult::detach()
{
    finished.cancel();
    OsdElement::detach();
}

void OsdElementBadgeResult::resetState()
{
    // positions and positionCaptured are left alone, so what was stored there outlasts the reset.
    record.mainState = kBadgeIdle;
    record.titleName = nullptr;
    for (BadgeResultEntry& entry : record.entries)
        entry = BadgeResultEntry{};
}

void OsdElementBadgeResult::onRaceFinished(const GameMessageHeader*)
{
    // Earlier results are cleared before the tests, so each early return below leaves nothing
    // showing.
    resetState();
    OsdBadgeResult result;
    if (localPlayer < 0 || player == nullptr || getRaceMode() == kModeTimeTrial || links.race == nullptr ||
        !links.race->badgeResult(*player, &result))
        return;
    // takeResult writes the title and entries as it resolves them, so a failure part way has to be
    // wiped.
    if (!takeResult(result))
        resetState();
}

// Every present id must resolve, or the results show nothing.
bool OsdElementBadgeResult::takeResult(const OsdBadgeResult& result)
{
    if (!links.race->badgeTitle(result.title, &record.titleName))
        return false;
    for (uint32_t e = 0; e < BadgeResultRecord::kEntries; ++e) {
        BadgeResultEntry& entry = record.entries[e];
        if (result.badges[e] < 0)
            continue;
        if (!links.race->badgeRecord(result.badges[e], &entry.image, &entry.name))
            return false;
        entry.badge = result.badges[e];
        entry.count = result.counts[e];
    }
    // The states change only after all lookups have succeeded, so update cannot start revealing a
    // half-filled result.
    record.mainState = kBadgeEntering;
    for (BadgeResultEntry& entry : record.entries)
        entry.state = kBadgeEntering;
    assignPositions();
    return true;
}

// One badge takes the middle place, two the pair's; three stay where the layout put them.
void OsdElementBadgeResult::assignPositions()
{
    constexpr int32_t kPairFirst = 0, kPairSecond = 1, kSingle = 2;
    uint32_t present = 0;
    for (const BadgeResultEntry& entry : record.entries)
        present += entry.badge >= 0 ? 1u : 0u;
    // Places are given in entry order and gaps are skipped: badges in entries 0 and 2 get places 0
    // and 1, and a lone badge in any entry gets place 2.
    int32_t next = present == 1 ? kSingle : kPairFirst;
    for (BadgeResultEntry& entry : record.entries) {
        if (entry.badge < 0 || present > 2)
            continue;
        entry.position = next;
        next = kPairSecond;
    }
}

void OsdElementBadgeResult::update(float)
{
    const OsdModule* module = OsdModule::instance;
    if (localPlayer < 0 || module == nullptr || links.tuning == nullptr)
        return;
    const OsdTuning& t = *links.tuning;
    // Timing rests on the time since the finish rather than on summed frame times, so the frame
    // time goes unused. The steps out of the entering and shown states are made here; the shown
    // state itself is set elsewhere.
    const float clock = module->getTimeSinceFinish();
    if (record.mainState == kBadgeEntering && clock > t.resultsTitleDelay)
        record.mainState = kBadgeStartIn;
    else if (record.mainState == kBadgeShown && clock > t.resultsOff)
        record.mainState = kBadgeHolding;
    for (uint32_t e = 0; e < BadgeResultRecord::kEntries; ++e) {
        BadgeResultEntry& entry = record.entries[e];
        if (entry.badge < 0)
            continue;
        // The delay grows with the entry's index, not with the number of badges before it. With a
        // delay of 1 s and an offset of 0.5 s, entry 2 starts after 2 s even if entry 1 is empty.
        if (entry.state == kBadgeEntering && t.resultsBadgeDelay + float(e) * t.resultsBadgeOffset < clock)
            entry.state = kBadgeStartIn;
        else if (entry.state == kBadgeShown && clock > t.resultsOff)
            entry.state = kBadgeHolding;
    }
}

} // namespace game
