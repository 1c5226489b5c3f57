// Bodies of the award badge controls.
#include "osd/controls/OsdControlsBadges.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/elements/OsdElementsBadges.h"

namespace game {

using namespace qevo;

namespace {

// Drives the award badges shown during a race and the badge results panel from the records of
// their HUD elements. In both groups the root control resolves the record, object controls pick a
// slot or entry by their context hash, and the text, image and animation controls below work on
// what parentRecord gives them. Node controls write layout positions into the record, and the
// objects read them back in getOverrideKey to place themselves. The animation controls move the
// states on by one step per update, and those states decide what is visible.
constexpr float kFramesPerSecond = 60.0f;
constexpr float kShortTextFrame = 50.0f;
constexpr float kNameFrame = 10.0f;
constexpr int32_t kFlowRunning = 2, kFlowFinished = 3;
// The order is the slot index: "award_02" is at 1 and so selects slots[1].
constexpr uint32_t kSlotContexts[AwardBadgesRecord::kSlots] = {qeUIHashName("award_01"), qeUIHashName("award_02"),
                                                               qeUIHashName("award_03")};
// Parallel to the slots: "badge_pos_01" fills positions[0], which getOverrideKey uses as its
// reference.
constexpr uint32_t kNodeContexts[AwardBadgesRecord::kSlots] = {qeUIHashName("badge_pos_01"), qeUIHashName("badge_pos_02"),
                                                               qeUIHashName("badge_pos_03")};
constexpr uint32_t kCount = qeUIHashName("count");
constexpr uint32_t kText = qeUIHashName("text");
constexpr uint32_t kBadge = qeUIHashName("badge");
constexpr uint32_t kMainAnim = qeUIHashName("mainAnim");
constexpr uint32_t kEntryContexts[BadgeResultRecord::kEntries] = {qeUIHashName("badge_01"), qeUIHashName("badge_02"),
                                                                   qeUIHashName("badge_03")};
// Indexed by an entry's position, not by the entry's own number: position 2 is the node "pos1_1".
constexpr uint32_t kResultPositions[BadgeResultRecord::kEntries] = {qeUIHashName("pos2_1"), qeUIHashName("pos2_2"),
                                                                     qeUIHashName("pos1_1")};
constexpr uint32_t kSubAnim = qeUIHashName("subAnim");

// Returns the first match, or -1 for an unknown context, which callers must test before indexing.
// The array passed in must hold at least kSlots hashes.
int32_t indexOf(uint32_t context, const uint32_t* contexts)
{
    for (uint32_t i = 0; i < AwardBadgesRecord::kSlots; ++i) {
        if (contexts[i] == context)
            return int32_t(i);
    }
    return -1;
}

// The cast is unchecked, so this is only for controls whose parent record is an award slot. The
// result may be null.
AwardBadgeSlot* slotOf(const OsdControl& control)
{
    return static_cast<AwardBadgeSlot*>(control.parentRecord());
}

// A requested in or out range plays, and has ended by the next update.
void advance(int32_t& state)
{
    switch (state) {
    // Both entry states lead to the same range. From kBadgeStartIn, the first update gives
    // kBadgeIn, the second kBadgeShown, and it then stays there.
    case kBadgeEntering:
    case kBadgeStartIn:
        state = kBadgeIn;
        break;
    case kBadgeIn:
        state = kBadgeShown;
        break;
    // The short exit differs only in the request; after this step it can no longer be told from
    // the normal one.
    case kBadgeStartOut:
    case kBadgeStartShortOut:
        state = kBadgeOut;
        break;
    case kBadgeOut:
        state = kBadgeOutDone;
        break;
    // Idle, shown and finished states wait here until other code sets a new request.
    default:
        break;
    }
}

// A result's in range plays, then holds until it is sent out, which returns it to idle.
void advanceResult(int32_t& state)
{
    switch (state) {
    case kBadgeStartIn:
        state = kBadgeIn;
        break;
    case kBadgeIn:
        state = kBadgeShown;
        break;
    // kBadgeShown has no case, so a result stays up until something else sets kBadgeHolding. Two
    // updates then take it through kBadgeStartOut to kBadgeIdle.
    case kBadgeHolding:
        state = kBadgeStartOut;
        break;
    case kBadgeStartOut:
        state = kBadgeIdle;
        break;
    default:
        break;
    }
}

// The read-only counterpart of slotOf for results, with the same unchecked cast.
const BadgeResultEntry* entryOf(const OsdControl& control)
{
    return static_cast<const BadgeResultEntry*>(control.parentRecord());
}

// The localised name, else the name itself.
bool localisedName(const char* name, char* out, uint32_t capacity)
{
    if (capacity == 0)
        return false;
    const OsdModule* module = OsdModule::instance;
    // Without a module or a name there is nothing to look up; the copy below then falls back to
    // the raw name, or to empty text for a null name, and still reports success.
    const char* text = module != nullptr && name != nullptr ? module->getRaceView().localise(name) : nullptr;
    qevo::qeStringCopy(out, text != nullptr ? text : name != nullptr ? name : "", capacity);
    return true;
}

const OsdRaceView* raceView()
{
    return OsdModule::instance != nullptr ? &OsdModule::instance->getRaceView() : nullptr;
}

} // namespace

// The two names repeat the class name and short name of the class's row in kOsdControls and have
// to be changed together with it.
const QeObjectTypeInfo OsdControlAwardBadges::typeInfo("OsdControlAwardBadges", "OsdControlAwardBadges", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlAwardBadgesObject::typeInfo("OsdControlAwardBadgesObject", "OsdControlAwardBadgesObject", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlAwardBadgesNode::typeInfo("OsdControlAwardBadgesNode", "OsdControlAwardBadgesNode", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlAwardBadgesText::typeInfo("OsdControlAwardBadgesText", "OsdControlAwardBadgesText", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlAwardBadgesImage::typeInfo("OsdControlAwardBadgesImage", "OsdControlAwardBadgesImage", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlAwardBadgesAnim::typeInfo("OsdControlAwardBadgesAnim", "OsdControlAwardBadgesAnim", &OsdControl::typeInfo);

void OsdControlAwardBadges::update(float frameTime)
{
    auto* badges = resolve<AwardBadgesRecord>();
    record = badges;
    const OsdRaceView* race = raceView();
    // With no race view the flow counts as 0, which is neither running nor finished, so the badges
    // are hidden.
    const int32_t flow = race != nullptr ? race->raceFlowState() : 0;
    setVisible(badges != nullptr && (flow == kFlowRunning || flow == kFlowFinished));
    QeUIControl::update(frameTime);
}

void OsdControlAwardBadgesObject::update(float frameTime)
{
    auto* all = static_cast<AwardBadgesRecord*>(parentRecord());
    const int32_t index = indexOf(context, kSlotContexts);
    // An unknown context or a missing record gives null, which hides the object and makes
    // getOverrideKey return 0.
    AwardBadgeSlot* found = all != nullptr && index >= 0 ? &all->slots[index] : nullptr;
    slot = found;
    badges = all;
    setVisible(found != nullptr && found->mainState != kBadgeIdle);
    QeUIControl::update(frameTime);
}

// The slot's place plus the element's own offset from the first position.
uint32_t OsdControlAwardBadgesObject::getOverrideKey() const
{
    const auto* found = static_cast<const AwardBadgeSlot*>(slot);
    const auto* all = static_cast<const AwardBadgesRecord*>(badges);
    OsdTransform own;
    if (found == nullptr || all == nullptr || !ownWorldTransform(&own))
        return 0;
    OsdTransform placed;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            placed.m[r][c] = found->layout.m[r][c] + (own.m[r][c] - all->positions[0].m[r][c]);
    return osdWriteDrawTransform(owner, "Badges.Position", placed);
}

void OsdControlAwardBadgesNode::update(float frameTime)
{
    auto* all = static_cast<AwardBadgesRecord*>(parentRecord());
    const int32_t index = indexOf(context, kNodeContexts);
    if (all != nullptr && index >= 0)
        ownWorldTransform(&all->positions[index]);
    QeUIControl::update(frameTime);
}

void OsdControlAwardBadgesText::update(float frameTime)
{
    const AwardBadgeSlot* found = slotOf(*this);
    if (found != nullptr) {
        applyInterference(found->localPlayer);
        // Only the count reacts to hideCount; the visibility of the name text is left alone.
        if (context == kCount)
            setVisible(found->hideCount == 0);
        // A short text counts only with a related player to name; otherwise the shorter hold of
        // the badge name applies.
        const bool shortName = found->shortText != 0 && found->relatedPlayer != AwardBadgeSlot::kNoPlayer;
        heldTime = (shortName ? kShortTextFrame : kNameFrame) / kFramesPerSecond;
    }
    QeUIControl::update(frameTime);
}

bool OsdControlAwardBadgesText::getText(char* out, uint32_t capacity) const
{
    const AwardBadgeSlot* found = slotOf(*this);
    if (found == nullptr || capacity == 0)
        return false;
    if (context == kCount) {
        osdWriteInt(int32_t(found->count), out, capacity);
        return true;
    }
    if (context != kText)
        return false;
    const OsdRaceView* race = raceView();
    // The range is checked before the cast, as a negative index would turn into a huge unsigned
    // one. A non-null related player also implies a non-null race, which the next step relies on.
    const Player* related = race != nullptr && found->relatedPlayer >= 0 && found->relatedPlayer < AwardBadgeSlot::kNoPlayer
                                ? race->participant(uint32_t(found->relatedPlayer))
                                : nullptr;
    if (found->shortText != 0 && related != nullptr && race->playerName(*related, out, capacity))
        return true;
    // Reached too when the player's name could not be written, so the text falls back to the
    // localised badge name, then the raw name, then empty text.
    const char* localised = race != nullptr && found->name != nullptr ? race->localise(found->name) : nullptr;
    qeStringCopy(out, localised != nullptr ? localised : found->name != nullptr ? found->name : "", capacity);
    return true;
}

// The bound picture of a badge image: "AwardBadge.<image>".
static bool badgePicture(const char* image, uint32_t* out)
{
    char name[64];
    osdJoinText("AwardBadge.", image, nullptr, name, sizeof(name));
    // The hash covers the joined text, so image "x" gives the hash of "AwardBadge.x". A null out
    // is accepted and still counts as success.
    if (out != nullptr)
        *out = qeUIHashName(name);
    return true;
}

void OsdControlAwardBadgesImage::update(float frameTime)
{
    if (const AwardBadgeSlot* found = slotOf(*this))
        applyInterference(found->localPlayer);
    QeUIControl::update(frameTime);
}

bool OsdControlAwardBadgesImage::getBoundObject(uint32_t* out) const
{
    const AwardBadgeSlot* found = slotOf(*this);
    // The order matters: out is written only once the slot exists and the context matches.
    return found != nullptr && context == kBadge && badgePicture(found->image, out);
}

void OsdControlAwardBadgesAnim::update(float frameTime)
{
    if (AwardBadgeSlot* found = slotOf(*this)) {
        // Main and text states run separately. Each update is one step, so two controls with the
        // same context under one slot would move it twice as fast.
        if (context == kMainAnim)
            advance(found->mainState);
        else if (context == kSubAnim)
            advance(found->textState);
    }
    QeUIControl::update(frameTime);
}

// ---- Badge results

const QeObjectTypeInfo OsdControlBadgeResults::typeInfo("OsdControlBadgeResults", "OsdControlBadgeResults", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlBadgeResultsObject::typeInfo("OsdControlBadgeResultsObject", "OsdControlBadgeResultsObject", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlBadgeResultsNode::typeInfo("OsdControlBadgeResultsNode", "OsdControlBadgeResultsNode", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlBadgeResultsText::typeInfo("OsdControlBadgeResultsText", "OsdControlBadgeResultsText", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlBadgeResultsImage::typeInfo("OsdControlBadgeResultsImage", "OsdControlBadgeResultsImage", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlBadgeResultsAnim::typeInfo("OsdControlBadgeResultsAnim", "OsdControlBadgeResultsAnim", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlBadgeResultsMainText::typeInfo("OsdControlBadgeResultsMainText", "OsdControlBadgeResultsMainText", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlBadgeResultsMainAnim::typeInfo("OsdControlBadgeResultsMainAnim", "OsdControlBadgeResultsMainAnim", &OsdControl::typeInfo);

void OsdControlBadgeResults::update(float frameTime)
{
    auto* results = resolve<BadgeResultRecord>();
    record = results;
    bool shown = results != nullptr && results->mainState >= kBadgeStartIn;
    // Any active entry keeps the panel up even when the title's state does not. A negative badge
    // marks an entry that does not count, whatever its state.
    for (uint32_t e = 0; results != nullptr && e < BadgeResultRecord::kEntries; ++e)
        shown = shown || (results->entries[e].badge >= 0 && results->entries[e].state >= kBadgeStartIn);
    setVisible(shown);
    QeUIControl::update(frameTime);
}

void OsdControlBadgeResultsObject::update(float frameTime)
{
    auto* all = static_cast<BadgeResultRecord*>(parentRecord());
    int32_t index = -1;
    // Keeps the last match, or -1 if there is none.
    for (uint32_t e = 0; e < BadgeResultRecord::kEntries; ++e)
        index = context == kEntryContexts[e] ? int32_t(e) : index;
    BadgeResultEntry* found = all != nullptr && index >= 0 ? &all->entries[index] : nullptr;
    entry = found;
    results = all;
    setVisible(found != nullptr && found->badge >= 0 && found->state >= kBadgeStartIn);
    QeUIControl::update(frameTime);
}

uint32_t OsdControlBadgeResultsObject::getOverrideKey() const
{
    const auto* found = static_cast<const BadgeResultEntry*>(entry);
    const auto* all = static_cast<const BadgeResultRecord*>(results);
    // The position comes from the record and is used as an index, so values outside 0 to kEntries
    // - 1 return 0 before the array is read.
    if (found == nullptr || all == nullptr || found->position < 0 || found->position >= int32_t(BadgeResultRecord::kEntries))
        return 0;
    OsdTransform aligned;
    osdAlignToElement(getOwningElement(), all->positions[found->position], &aligned);
    return osdWriteDrawTransform(owner, "BadgeResults.Position", aligned);
}

void OsdControlBadgeResultsNode::update(float frameTime)
{
    auto* all = static_cast<BadgeResultRecord*>(parentRecord());
    for (uint32_t p = 0; all != nullptr && p < BadgeResultRecord::kEntries; ++p) {
        // The flag is tested before the transform is written, so the first successful capture is
        // kept. It is set only on success, so a failed capture is tried again on the next update.
        if (context == kResultPositions[p] && all->positionCaptured[p] == 0 &&
            ownWorldTransform(&all->positions[p]))
            all->positionCaptured[p] = 1;
    }
    QeUIControl::update(frameTime);
}

void OsdControlBadgeResultsText::update(float frameTime)
{
    QeUIControl::update(frameTime);
}

bool OsdControlBadgeResultsText::getText(char* out, uint32_t capacity) const
{
    const BadgeResultEntry* found = entryOf(*this);
    if (found == nullptr || capacity == 0)
        return false;
    if (context == kCount) {
        osdWriteInt(int32_t(found->count), out, capacity);
        return true;
    }
    // Any other context returns false without touching the buffer.
    return context == kText && localisedName(found->name, out, capacity);
}

void OsdControlBadgeResultsImage::update(float frameTime)
{
    QeUIControl::update(frameTime);
}

bool OsdControlBadgeResultsImage::getBoundObject(uint32_t* out) const
{
    const BadgeResultEntry* found = entryOf(*this);
    return found != nullptr && context == kBadge && badgePicture(found->image, out);
}

void OsdControlBadgeResultsAnim::update(float frameTime)
{
    // Cast here instead of through entryOf, because the state has to be written.
    auto* found = static_cast<BadgeResultEntry*>(parentRecord());
    if (found != nullptr && context == kMainAnim)
        advanceResult(found->state);
    QeUIControl::update(frameTime);
}

void OsdControlBadgeResultsMainText::update(float frameTime)
{
    const auto* all = static_cast<const BadgeResultRecord*>(parentRecord());
    // Follows the title's own state, so it can be hidden while entries still keep the panel
    // visible.
    setVisible(all != nullptr && all->mainState >= kBadgeStartIn);
    QeUIControl::update(frameTime);
}

bool OsdControlBadgeResultsMainText::getText(char* out, uint32_t capacity) const
{
    const auto* all = static_cast<const BadgeResultRecord*>(parentRecord());
    return all != nullptr && localisedName(all->titleName, out, capacity);
}

void OsdControlBadgeResultsMainAnim::update(float frameTime)
{
    // No context is tested, so every control of this class moves the title's state one step per
    // update; a second one under the same record would double the pace.
    if (auto* all = static_cast<BadgeResultRecord*>(parentRecord()))
        advanceResult(all->mainState);
    QeUIControl::update(frameTime);
}

} // namespace game
