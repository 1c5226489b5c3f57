// The on-screen message table, the current message and its queue.
#include "osd/elements/OsdMessageQueue.h"

#include "base/core/text/QeStringUtil.h"

#include <algorithm>
#include <cstring>

namespace game {

namespace {

// Keeps one current message and a priority-sorted queue in the display record. A request goes
// through show, which starts it when idle or else queues it and may push out the current one.
// update then moves things on: it plays the arrival cue, counts the holding time, hides what has
// run out and starts the next queued message. The states between are set from outside through
// osdMessageShown and osdMessageHidden, so a started message stays put until those are called.
// Rows must stay in type order, because a type is used directly as the index into this table.
constexpr OsdMessageRow kRows[kMessageTypes] = {
    {0, kMessageStart, "lng_hud_msg_start", nullptr, 3, 3.0f, 0, 1, 0, 0},
    {1, kMessageNormal, "lng_hud_msg_getready", nullptr, 3, 1.0f, 0, 0, 0, 0},
    {2, kMessageNormal, "lng_hud_msg_finish", nullptr, 1, 3.0f, 0, 1, 0, 0},
    {3, kMessageNormal, "lng_hud_msg_wrongway", nullptr, 6, 1.0f, 1, 0, 1, 0},
    {4, kMessageNormal, "lng_hud_msg_finallap", nullptr, 2, 2.9f, 0, 1, 1, 0},
    {5, kMessageSmall, "lng_hud_msg_elimination_starting", nullptr, 2, 3.0f, 0, 0, 1, 0},
    {6, kMessageSmall, "lng_hud_msg_eliminated_you_male", "lng_hud_msg_eliminated_you_female", 1, 3.0f, 0, 1, 0, 0},
    {7, kMessageSmall, "lng_hud_msg_eliminated_other_male", "lng_hud_msg_eliminated_other_female", 3, 2.0f, 0, 1, 1, 0},
    {8, kMessageSmall, "lng_hud_msg_trophiesbanked", nullptr, 2, 1.5f, 0, 0, 1, 0},
    {9, kMessageSmall, "lng_hud_msg_nemesis", nullptr, 3, 3.0f, 0, 0, 1, 0},
    {10, kMessageSmall, "lng_hud_msg_corner_owned", nullptr, 2, 2.0f, 0, 1, 1, 0},
    {11, kMessageSmall, nullptr, nullptr, 4, 1.0f, 0, 1, 1, 0},
    {12, kMessageSmall, "lng_hud_msg_corner_approach", nullptr, 4, 1.0f, 0, 1, 1, 0},
    {13, kMessageSmall, "lng_hud_msg_corner_lost_male", "lng_hud_msg_corner_lost_female", 5, 1.5f, 0, 1, 1, 0},
    {14, kMessageSmall, "lng_hud_msg_corner_leftroute", nullptr, 3, 1.0f, 0, 1, 1, 0},
    {15, kMessageSmall, "lng_hud_msg_fuel_empty", nullptr, 3, 1.0f, 0, 0, 1, 0},
    {16, kMessageSmall, "lng_hud_msg_ghost_download", nullptr, 3, 1.0f, 0, 0, 1, 0},
    {17, kMessageSmall, "lng_hud_msg_ghost_download_success", nullptr, 3, 3.0f, 0, 0, 0, 0},
    {18, kMessageSmall, "lng_hud_msg_ghost_download_fail", nullptr, 3, 3.0f, 0, 0, 0, 0},
    {19, kMessageNormal, "lng_hud_timetrial_newrecord", nullptr, 2, 1.0f, 0, 0, 1, 0},
    {20, kMessageTutorial, "lng_tut_accelerate", nullptr, 6, 1.0f, 1, 0, 1, 0},
    {21, kMessageTutorial, "lng_tut_disablemotioncontrol", nullptr, 6, 1.0f, 1, 0, 1, 0},
    {22, kMessageTutorial, "lng_tut_fire", nullptr, 6, 1.0f, 1, 0, 1, 0},
    {23, kMessageSmall, "lng_tut_repair", nullptr, 6, 1.0f, 1, 0, 1, 0},
    {24, kMessageTutorial, "lng_hud_msg_reverse", nullptr, 6, 1.0f, 1, 0, 1, 0},
    {25, kMessageTutorial, "lng_tut_racingline", nullptr, 6, 1.0f, 1, 0, 1, 0},
    {26, kMessageSmall, "lng_hud_catchup", nullptr, 6, 1.0f, 1, 0, 1, 0},
    {27, kMessageSmall, "lng_error_pitwire_offline_timetrial", nullptr, 1, 3.0f, 0, 0, 0, 0},
    {28, kMessageSmall, "lng_hud_all_clients_left", nullptr, 1, 3.0f, 0, 0, 0, 0},
};

// Where a message's arrival plays its cue; 0: none.
uint32_t arrivalCue(int32_t type)
{
    // The wrong-way and reverse cues are loops that run until hideCurrent plays their stop cues,
    // so a new looping entry here needs a matching stop there.
    switch (type) {
    case kMessageGetReady:
        return kCueGetReady;
    case kMessageFinish:
        return kCueMessageFinish;
    case kMessageWrongWay:
        return kCueWrongWayLoop;
    case kMessageFinalLap:
        return kCueFinalLap;
    case kMessageNemesis:
        return kCueNemesis;
    case kMessageNewPersonalBest:
        return kCueNewPersonalBest;
    case kMessageTutorialAccelerate:
        return kCueTutorialAccelerate;
    case kMessageTutorialMotionControl:
        return kCueTutorialMotionControl;
    case kMessageTutorialFire:
        return kCueTutorialFire;
    case kMessageTutorialRepair:
        return kCueTutorialRepair;
    case kMessageReverse:
        return kCueReverseLoop;
    default:
        return 0;
    }
}

} // namespace

const OsdMessageRow* osdMessageRow(int32_t type)
{
    // The range check makes -1, the mark of an empty slot or no current message, come back as
    // null, which callers use as their test.
    return type >= 0 && type < kMessageTypes ? &kRows[type] : nullptr;
}

// Leaves the arrived flag at 0, so the next update in the holding state plays the arrival cue and
// starts counting from zero.
void osdMessageShown(OsdMessageDisplayRecord& display)
{
    display.state = kMessageHolding;
    display.held = 0.0f;
}

// The queue is left alone: the next update finds the idle state and takes its first entry.
void osdMessageHidden(OsdMessageDisplayRecord& display)
{
    display.state = kMessageIdle;
    display.current = -1;
    display.text[0] = '\0';
    display.messageText[0] = '\0';
    display.value = uint32_t(-1);
}

void OsdMessageDisplay::clear()
{
    record = OsdMessageDisplayRecord{};
}

void OsdMessageDisplay::playCue(uint32_t cue, uint32_t route)
{
    if (host != nullptr)
        host->playCue(cue, route);
}

// Starts a message from its text and resets the per-message fields. The text is composed first, so
// on a refusal the state is still idle and the caller can go on to another message.
bool OsdMessageDisplay::showCurrent(const OsdMessageRow& row, const char* text, uint32_t value)
{
    const char* given = text != nullptr ? text : "";
    if (host != nullptr) {
        if (!host->composeText(row, given, value, record.text, sizeof(record.text)))
            return false;
    } else {
        // A row without a key shows the text that came with the message.
        qevo::qeStringCopy(record.text, row.key != nullptr ? row.key : given, sizeof(record.text));
    }
    record.current = row.type;
    record.style = row.style;
    // The text as given is kept apart from the composed one, so that a pre-empted persistent
    // message can be queued again and composed afresh.
    qevo::qeStringCopy(record.messageText, given, sizeof(record.messageText));
    record.value = value;
    record.state = kMessageStarting;
    record.held = 0.0f;
    record.arrived = 0;
    record.subState = kFinishWaiting;
    // Wrong way and reverse have their own start sounds here; their loops follow only on arrival.
    playCue(row.type == kMessageWrongWay ? kCueWrongWayStart : row.type == kMessageReverse ? kCueReverseStart : kCueMessageIn);
    return true;
}

// Only requests the hide. The type and its texts stay in the record until osdMessageHidden, which
// lets show queue the message again after this call.
void OsdMessageDisplay::hideCurrent()
{
    record.state = kMessageHideRequested;
    if (record.current == kMessageWrongWay) {
        // The loop is stopped before the closing sound is played.
        playCue(kCueWrongWayLoopStop);
        playCue(kCueWrongWayEnd);
    } else if (record.current == kMessageReverse) {
        playCue(kCueReverseLoopStop);
        playCue(kCueReverseEnd);
    } else {
        playCue(kCueMessageOut);
    }
}

// Hides whatever its persistence or duration, and is the way out for the finish message, which
// update never times out. Nothing is queued again.
void OsdMessageDisplay::endCurrent()
{
    if (record.current >= 0 && record.state != kMessageIdle && !isLeaving())
        hideCurrent();
}

void OsdMessageDisplay::playArrivalCue(int32_t type)
{
    // Set before the cue is chosen, so types without one are also marked and not tried again each
    // frame.
    record.arrived = 1;
    if (type == kMessageGo) {
        if (timeTrial)
            playCue(kCueGo, kRouteCountdown);
        return;
    }
    if (const uint32_t cue = arrivalCue(type); cue != 0)
        playCue(cue, type == kMessageGetReady ? kRouteCountdown : kRouteMessage);
}

void OsdMessageDisplay::sortQueue()
{
    // Stable: of two of one priority the earlier stays first; empty entries go last.
    std::stable_sort(record.queue, record.queue + OsdMessageDisplayRecord::kQueue,
                     [](const OsdQueuedMessage& a, const OsdQueuedMessage& b) {
                         // Exactly one of the two is empty: the filled one goes first.
                         if ((a.type < 0) != (b.type < 0))
                             return b.type < 0;
                         // Two empty slots must compare as equal, since the sort needs a strict
                         // ordering.
                         if (a.type < 0)
                             return false;
                         // The rows are used without a null check, which relies on queueMessage
                         // turning away types outside the table.
                         return osdMessageRow(a.type)->priority < osdMessageRow(b.type)->priority;
                     });
}

void OsdMessageDisplay::queueMessage(int32_t type, const char* text, uint32_t value)
{
    if (osdMessageRow(type) == nullptr)
        return;
    OsdQueuedMessage* free = nullptr;
    for (OsdQueuedMessage& entry : record.queue) {
        // The scan goes on past the first free slot so that a duplicate further on is still found.
        // The waiting entry keeps its first text and value.
        if (entry.type == type)
            return;
        if (entry.type < 0 && free == nullptr)
            free = &entry;
    }
    if (free == nullptr)
        return;
    free->type = type;
    qevo::qeStringCopy(free->text, text != nullptr ? text : "", sizeof(free->text));
    free->value = value;
    sortQueue();
}

// Clears the entry, then sorts so that the gap moves to the end; show and update look only at slot
// 0 for the next message.
void OsdMessageDisplay::removeQueued(int32_t type)
{
    for (OsdQueuedMessage& entry : record.queue) {
        if (entry.type == type)
            entry = OsdQueuedMessage{};
    }
    sortQueue();
}

void OsdMessageDisplay::show(const OsdMessageRow& row, const char* text, uint32_t value)
{
    if (record.state == kMessageIdle) {
        // A message that cannot start from idle is dropped, not queued.
        showCurrent(row, text, value);
        return;
    }
    const OsdMessageRow* current = osdMessageRow(record.current);
    if (current == nullptr) {
        queueMessage(row.type, text, value);
        return;
    }
    // For example, wrong way (priority 6, persistent) is up when final lap (priority 2) arrives.
    // Final lap is queued first, 2 is below 6, so wrong way starts to hide and is queued again
    // behind it. Once the hide has ended, update starts final lap, and wrong way returns after
    // that.
    if (current->type != row.type) {
        queueMessage(row.type, text, value);
        const OsdMessageRow* first = osdMessageRow(record.queue[0].type);
        // The head of the queue is compared, not the new message, as another may be ahead of it.
        // Equal priorities do not pre-empt, and a message already leaving is not hidden twice.
        if (first != nullptr && first->priority < current->priority && !isLeaving()) {
            hideCurrent();
            if (current->persistent != 0)
                queueMessage(current->type, record.messageText, record.value);
        }
        return;
    }
    // The same type again: a persistent one on its way out comes back after it.
    if (current->persistent != 0 && isLeaving())
        queueMessage(current->type, record.messageText, record.value);
}

void OsdMessageDisplay::hide(const OsdMessageRow& row)
{
    // Other messages end by their duration, so a hide request for them is ignored.
    if (row.persistent == 0)
        return;
    if (record.current == row.type && !isLeaving())
        hideCurrent();
    // Also drops a copy queued by pre-emption, which would otherwise bring the message back after
    // it was hidden.
    removeQueued(row.type);
}

void OsdMessageDisplay::update(float dt, bool racing)
{
    // Clears racing-only entries before the idle loop below can start one of them.
    if (!racing) {
        for (OsdQueuedMessage& entry : record.queue) {
            if (entry.type >= 0 && osdMessageRow(entry.type)->racingOnly != 0)
                entry = OsdQueuedMessage{};
        }
        sortQueue();
        // Null when nothing is shown, since current is then -1. A message already leaving is left
        // to finish its hide animation.
        const OsdMessageRow* current = osdMessageRow(record.current);
        if (current != nullptr && current->racingOnly != 0 &&
            (record.state == kMessageStarting || record.state == kMessageShowAnimation || record.state == kMessageHolding))
            hideCurrent();
    }
    // A message hidden just above is no longer holding, so it gets neither an arrival cue nor a
    // second hide in this update.
    if (record.state == kMessageHolding) {
        if (record.arrived == 0)
            playArrivalCue(record.current);
        // With a duration of 1.5 and steps of 0.5 s, held reaches 0.5, 1.0 and 1.5, and the
        // message hides on the third update.
        record.held += dt;
        const OsdMessageRow* current = osdMessageRow(record.current);
        if (current != nullptr && current->persistent == 0 && current->type != kMessageFinish &&
            record.held >= current->duration)
            hideCurrent();
    }
    // A queued message that cannot start (a corner's name without the corner) gives way to the next.
    while (record.state == kMessageIdle && record.queue[0].type >= 0) {
        // Copied out before the slot is cleared and the queue sorted, as both change the slot that
        // the text would otherwise point into. Taking the entry out first also makes the loop end
        // when every start fails.
        const OsdQueuedMessage next = record.queue[0];
        record.queue[0] = OsdQueuedMessage{};
        sortQueue();
        showCurrent(*osdMessageRow(next.type), next.text, next.value);
    }
}

} // namespace game
