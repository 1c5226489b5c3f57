// The live-position column and the race progress bar.
#include "osd/elements/OsdElementsBoard.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game {

namespace {

constexpr int32_t kFlowRunning = 2;
enum BoardRaceMode : int32_t {
    kModeRace = 0,
    kModeRefuel = 2,
    kModeCatchTheTrophy = 3,
    kModeOwnTheCorners = 7,
    kModeTimeTrial = 8,
};
constexpr uint32_t kMaxParticipants = 12;
constexpr float kLeaderScale = 1.2f;
constexpr float kPulseRate = 2.5f;      // radians per second
constexpr float kPulseLimitShare = 0.95f;
constexpr float kDepthPerPlace = 0.01f;
constexpr float kLocalDepth = 0.15f;

constexpr uint32_t kArrowTeams = 10;
constexpr uint32_t kDotTeams = 6;
// Indexed by team number, as is kTeamDots, so the order of the names decides each team's colour.
constexpr const char* kTeamArrows[kArrowTeams] = {
    "TeamArrow.Blue",   "TeamArrow.Orange", "TeamArrow.Purple",     "TeamArrow.LightBlue", "TeamArrow.Yellow",
    "TeamArrow.Pink",   "TeamArrow.Red",    "TeamArrow.DarkYellow", "TeamArrow.Marine",    "TeamArrow.Green"};
constexpr const char* kLocalArrows[4] = {"TeamArrow.Red", "TeamArrow.DarkYellow", "TeamArrow.Marine",
                                         "TeamArrow.Green"};
constexpr const char* kOtherArrow = "TeamArrow.White";
constexpr const char* kTeamDots[kDotTeams] = {"AiDot.Blue", "AiDot.Orange", "AiDot.Purple",
                                      "AiDot.LightBlue", "AiDot.Yellow", "AiDot.Pink"};
constexpr const char* kPlainDot = "AiDot.White";
constexpr const char* kKingIcon = "ProgressBarIcons.ProgressKos";
constexpr const char* kKeyIcon = "ProgressBarIcons.ProgressKey";

float clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

bool isScoreMode(int32_t mode)
{
    // The test is a range, so the mode numbers 4 to 6, which have no name here, count as score
    // modes too.
    return mode >= kModeCatchTheTrophy && mode <= kModeOwnTheCorners;
}

int32_t scoreOf(const Player* player)
{
    // A missing player or missing race data counts as 0, so team sums can include empty members.
    return player != nullptr && player->raceData != nullptr ? player->raceData->getScore() : 0;
}

bool isLocal(const Player& player)
{
    return player.getKind() == Player::eTypeProfile && player.getLocalIndex() >= 0;
}

bool isHuman(const Player& player)
{
    return player.getKind() == Player::eTypeProfile || player.getKind() == Player::eTypeRemote;
}

int32_t teamOf(const Player& player)
{
    // -1 stands for no team; callers test for it or compare it with team numbers that start at 0.
    return player.raceData != nullptr ? player.raceData->teamIndex : -1;
}

} // namespace

// ---- Live positions

void livePositionVisibleSlots(uint32_t rowCount, uint32_t ownPosition, int32_t out[LivePositionRecord::kVisibleSlots])
{
    // Slot 0 is the leader's, so the window of the other three never starts before position 1.
    uint32_t first = 1;
    // The window is the player's position with one neighbour on each side, or the last three rows
    // when the player is last. With 8 rows, position 4 shows 3, 4, 5 and position 7 shows 5, 6, 7.
    // Raising the row count to at least 4 keeps the start at 1 or more and the unsigned
    // subtraction from wrapping.
    if (ownPosition >= 2)
        first = ownPosition + 1 >= rowCount ? std::max(rowCount, 4u) - 3u : ownPosition - 1;
    out[0] = rowCount > 0 ? 0 : -1;
    for (uint32_t s = 1; s < LivePositionRecord::kVisibleSlots; ++s) {
        const uint32_t position = first + s - 1;
        // Slots beyond the last row get -1: three rows with the player at position 2 show 1, 2 and
        // an empty slot.
        out[s] = position < rowCount ? int32_t(position) : -1;
    }
}

uint8_t livePositionSlotOf(uint32_t position, const int32_t visible[LivePositionRecord::kVisibleSlots])
{
    for (uint32_t s = 0; s < LivePositionRecord::kVisibleSlots; ++s) {
        if (visible[s] == int32_t(position))
            return uint8_t(s);
    }
    // A hidden row goes to a slot on the side where it left the window. If positions 0, 3, 4 and 5
    // are visible, position 1 is below visible[1] and gets slot kVisibleSlots, between the leader
    // and the window, while position 6 falls through to the last slot.
    for (uint32_t s = 1; s < LivePositionRecord::kVisibleSlots; ++s) {
        if (visible[s] >= 0 && int32_t(position) < visible[s])
            return uint8_t(LivePositionRecord::kVisibleSlots + s - 1);
    }
    return uint8_t(LivePositionRecord::kSlots - 1);
}

bool formatScoreChange(int32_t change, char* out, uint32_t capacity)
{
    // No change means no text, and the buffer is left untouched, so callers must look at the
    // result before using it.
    if (change == 0 || capacity == 0)
        return false;
    // A negative number brings its own sign; only the plus has to be added.
    std::snprintf(out, capacity, change > 0 ? "+%d" : "%d", int(change));
    return true;
}

OsdElementLivePosition::OsdElementLivePosition(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
}

void OsdElementLivePosition::resetState()
{
    // The slots' transforms and slotKnown are replaced as well, so update has to wait until the
    // slots are marked as known again.
    record = LivePositionRecord{};
}

// Like the left pill's phases, but for the score modes, and running until the race leaves its
// running state. False while nothing more is to be done this frame.
bool OsdElementLivePosition::runPhases()
{
    const int32_t flow = links.race != nullptr ? links.race->raceFlowState() : 0;
    // Phase 1 and phase 3 each last a single update, marking the start and the end. Phase 2 lasts
    // as long as the race runs, and 0 waits for a score mode to start running.
    switch (record.phase) {
    case 1:
        record.phase = 2;
        break;
    case 2:
        if (flow != kFlowRunning)
            record.phase = 3;
        break;
    case 3:
        record.phase = 0;
        break;
    default:
        if (flow == kFlowRunning && isScoreMode(getRaceMode()))
            record.phase = 1;
        break;
    }
    // The phases above advance even while slots are unknown; only the work on the rows waits,
    // since moveRows reads its targets from the slots.
    for (uint8_t known : record.slotKnown) {
        if (known == 0)
            return false;
    }
    // The later steps use links.race without a test of their own and rely on this result.
    return links.race != nullptr;
}

void OsdElementLivePosition::update(float dt)
{
    if (!runPhases())
        return;
    // Each step feeds the next: scores are gathered, compared with the previous ones, ranked into
    // positions, mapped to slots and then animated. Moving the rows before they are placed would
    // animate towards the last frame's slots.
    fillRows();
    trackScoreChanges(dt);
    rankRows();
    placeRows();
    moveRows(dt);
    pulseNearTheLimit(dt);
}

void OsdElementLivePosition::fillRows()
{
    const OsdRaceView& race = *links.race;
    uint32_t count = 0;
    record.ownRow = -1;
    // There is one row for each team when the race has teams, otherwise one for each participant.
    const uint32_t teams = std::min(race.teamCount(), LivePositionRecord::kRows);
    if (teams > 0) {
        // -1 matches no team number, so without a team ownRow stays -1.
        const int32_t ownTeam = player != nullptr ? teamOf(*player) : -1;
        for (uint32_t t = 0; t < teams; ++t) {
            Player* members[kMaxParticipants] = {};
            // The returned count is capped to the array's size, so the loop below cannot read past
            // members.
            const uint32_t memberCount = std::min(race.teamMembers(t, members, kMaxParticipants), kMaxParticipants);
            int32_t sum = 0;
            for (uint32_t m = 0; m < memberCount; ++m)
                sum += scoreOf(members[m]);
            // Only the identity and the score are rewritten. The previous score, the slot and the
            // running move belong to the row and must carry over from frame to frame.
            LivePositionRow& row = record.rows[count];
            row.active = 1;
            row.team = int32_t(t);
            row.participant = nullptr;
            row.participantIndex = uint8_t(t);
            row.score = sum;
            if (int32_t(t) == ownTeam)
                record.ownRow = int32_t(count);
            ++count;
        }
    } else {
        for (uint32_t slot = 0; slot < kMaxParticipants; ++slot) {
            Player* participant = race.participant(slot);
            if (participant == nullptr)
                continue;
            // Empty participant slots leave no gap: participants 0 and 2 take rows 0 and 1, while
            // participantIndex keeps the 0 and 2 that settle equal scores.
            LivePositionRow& row = record.rows[count];
            row.active = 1;
            row.team = -1;
            row.participant = participant;
            row.participantIndex = uint8_t(slot);
            row.score = scoreOf(participant);
            if (participant == player)
                record.ownRow = int32_t(count);
            ++count;
        }
    }
    // Unused rows are cleared completely, so a row that comes back later does not resume an old
    // move or score change.
    for (uint32_t r = count; r < LivePositionRecord::kRows; ++r)
        record.rows[r] = LivePositionRow{};
}

void OsdElementLivePosition::trackScoreChanges(float dt)
{
    const float fadeTime = links.tuning != nullptr ? links.tuning->liveAlphaTransitionTime : 0.0f;
    for (LivePositionRow& row : record.rows) {
        if (row.active == 0)
            continue;
        // Old changes expire before the new one is stored, so a place freed in this frame can be
        // used at once. A change of 0 marks a free place.
        for (LivePositionChange& change : row.changes) {
            if (change.change == 0)
                continue;
            change.timer += dt;
            if (change.timer > fadeTime)
                change = LivePositionChange{};
        }
        if (row.score == row.previousScore)
            continue;
        // The change is stored in 16 bits, so a jump of 40000 is kept as 32767 instead of wrapping
        // to a negative number.
        const int32_t difference = std::clamp(row.score - row.previousScore, -32767, 32767);
        for (LivePositionChange& change : row.changes) {
            if (change.change == 0) {
                change.change = int16_t(difference);
                change.timer = 0.0f;
                break;
            }
        }
        // The score is taken over even if all places were busy; otherwise the same difference
        // would be found again in the next frame.
        row.previousScore = row.score;
    }
}

// A row's position is the count of active rows ahead of it: the higher score (as unsigned), then
// the lower participant, then the earlier row. The rows are put in that order one by one.
void OsdElementLivePosition::rankRows()
{
    const auto ahead = [this](uint32_t a, uint32_t b) {
        const LivePositionRow& first = record.rows[a];
        const LivePositionRow& second = record.rows[b];
        const uint32_t firstScore = uint32_t(first.score), secondScore = uint32_t(second.score);
        if (firstScore != secondScore)
            return firstScore > secondScore;
        if (first.participantIndex != second.participantIndex)
            return first.participantIndex < second.participantIndex;
        // The row index as last test makes the order strict, so two rows cannot both count as
        // ahead of each other.
        return a < b;
    };
    uint8_t order[LivePositionRecord::kRows];
    uint32_t ranked = 0;
    for (uint32_t i = 0; i < LivePositionRecord::kRows; ++i) {
        if (record.rows[i].active == 0)
            continue;
        // Each active row is inserted into the list sorted so far, moving the rows it beats back
        // by one. Scores 10, 30 and 20 give the orders 0, then 1 0, then 1 2 0, so row 0 ends at
        // position 2.
        uint32_t at = ranked++;
        for (; at > 0 && ahead(i, order[at - 1]); --at)
            order[at] = order[at - 1];
        order[at] = uint8_t(i);
    }
    for (uint32_t position = 0; position < ranked; ++position)
        record.rows[order[position]].position = uint8_t(position);
}

uint32_t OsdElementLivePosition::activeRows() const
{
    uint32_t count = 0;
    for (const LivePositionRow& row : record.rows)
        count += row.active != 0 ? 1u : 0u;
    return count;
}

void OsdElementLivePosition::placeRows()
{
    // Without an own row the window is taken as for the leader, showing the top of the list.
    const uint32_t ownPosition = record.ownRow >= 0 ? record.rows[record.ownRow].position : 0u;
    int32_t visible[LivePositionRecord::kVisibleSlots];
    livePositionVisibleSlots(activeRows(), ownPosition, visible);
    for (LivePositionRow& row : record.rows) {
        if (row.active != 0)
            row.slot = livePositionSlotOf(row.position, visible);
    }
}

void OsdElementLivePosition::moveRows(float dt)
{
    const float moveTime = links.tuning != nullptr ? links.tuning->liveTransitionTime : 0.0f;
    for (LivePositionRow& row : record.rows) {
        if (row.active == 0)
            continue;
        // A move starts only when the slot changes, and from where the row stands now, so a change
        // in mid-move turns the row without a jump.
        if (row.slot != row.previousSlot) {
            row.previousSlot = row.slot;
            const float* target = record.slots[row.slot].m[3];
            for (uint32_t a = 0; a < 3; ++a) {
                row.startPosition[a] = row.screenPosition[a];
                row.targetPosition[a] = target[a];
            }
            row.startOpacity = row.opacity;
            // Slots from kVisibleSlots on are the hidden ones, so rows bound for them fade out as
            // they move.
            row.targetOpacity = row.slot < LivePositionRecord::kVisibleSlots ? 1.0f : 0.0f;
            row.startScale = row.scale;
            row.targetScale = row.slot == 0 ? kLeaderScale : 1.0f;
            // Without a transition time the row stands at its slot at once.
            row.moveLeft = moveTime > 0.0f ? moveTime : 0.0f;
            if (moveTime <= 0.0f) {
                for (uint32_t a = 0; a < 3; ++a)
                    row.screenPosition[a] = row.targetPosition[a];
                row.opacity = row.targetOpacity;
                row.scale = row.targetScale;
            }
        }
        if (row.moveLeft <= 0.0f)
            continue;
        row.moveLeft = std::max(0.0f, row.moveLeft - dt);
        // The share comes from the time left: with 0.5 s for the move and 0.2 s left it is 0.6.
        // Holding the time at 0 makes the last step exactly 1, so the row ends on its target.
        const float f = 1.0f - row.moveLeft / moveTime;
        for (uint32_t a = 0; a < 3; ++a)
            row.screenPosition[a] = row.startPosition[a] * (1.0f - f) + row.targetPosition[a] * f;
        row.opacity = row.startOpacity * (1.0f - f) + row.targetOpacity * f;
        row.scale = row.startScale * (1.0f - f) + row.targetScale * f;
    }
}

void OsdElementLivePosition::pulseNearTheLimit(float dt)
{
    const bool pulsing = getRaceMode() != kModeOwnTheCorners && record.phase != 0;
    // The share is cut to a whole number and the score must exceed it: a limit of 50 gives 47, so
    // the leader pulses from 48 on.
    const uint32_t threshold = uint32_t(int32_t(kPulseLimitShare * float(links.race->scoreLimit())));
    for (LivePositionRow& row : record.rows) {
        if (pulsing && row.active != 0 && row.slot == 0 && uint32_t(row.score) > threshold) {
            row.pulsePhase += kPulseRate * dt;
            // The absolute cosine swings between 0 and 1, so the text scales between 1 and 1.125
            // and repeats about every 1.26 s.
            row.textScale = 1.0f + std::fabs(std::cos(row.pulsePhase)) / 8.0f;
        } else {
            row.textScale = 1.0f;
            row.pulsePhase = 0.0f;
        }
    }
}

// ---- Progress bar

bool ProgressBarStatusList::has(int32_t id) const
{
    return std::find(ids, ids + kCount, id) != ids + kCount;
}

void ProgressBarStatusList::pack()
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
        // Entries move forward in place and keep their order. The write index cannot overtake the
        // read index, so nothing unread is lost.
        if (ids[i] != kStatusFree)
            ids[kept++] = ids[i];
    }
    for (uint32_t i = kept; i < kCount; ++i)
        ids[i] = kStatusFree;
}

void ProgressBarStatusList::add(int32_t id)
{
    // An id is held once at most, which lets fillRow add the same status each frame. If no place
    // is free, the id is dropped.
    if (has(id))
        return;
    for (int32_t& place : ids) {
        if (place == kStatusFree) {
            place = id;
            return;
        }
    }
}

void ProgressBarStatusList::remove(int32_t id)
{
    for (uint32_t i = 0; i < kCount; ++i) {
        if (ids[i] != id)
            continue;
        // If the front entry goes, the timer restarts so that the next status gets its full time.
        ids[i] = kStatusFree;
        if (i == 0)
            timer = 0.0f;
    }
    pack();
}

void ProgressBarStatusList::rotate()
{
    const int32_t first = ids[0];
    for (uint32_t i = 0; i + 1 < kCount; ++i)
        ids[i] = ids[i + 1];
    // The first id goes to the very end and pack closes the gap: plain then key holder becomes key
    // holder then plain, and a lone id returns to the front.
    ids[kCount - 1] = first;
    pack();
}

void progressBarPosition(const ProgressBarRecord& bar, const ProgressBarRow& row, OsdTransform* out)
{
    const float p = row.progress;
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            out->m[r][c] = bar.barStart.m[r][c] * (1.0f - p) + bar.barEnd.m[r][c] * p;
    }
    // Different positions get different depths: position 0 adds 0.12 and position 11 adds 0.01.
    // The local share is larger than that whole spread, so a local player in position 11, at 0.16,
    // still lies beyond a leader who is not local.
    out->m[3][2] += float(12 - int32_t(row.position)) * kDepthPerPlace + (row.local != 0 ? kLocalDepth : 0.0f);
}

OsdElementProgressBar::OsdElementProgressBar(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
}

void OsdElementProgressBar::resetState()
{
    // Both ends are copied out first because the record is replaced as a whole.
    const OsdTransform start = record.barStart, end = record.barEnd;
    record = ProgressBarRecord{};
    // The layout's node controls place the bar once; a new race keeps their transforms.
    record.barStart = start;
    record.barEnd = end;
}

void OsdElementProgressBar::enter(const OsdRaceSetup& raceSetup)
{
    // The list is gathered on entering and update works from it, so a row belongs to the same
    // driver throughout.
    collectParticipants();
    OsdElement::enter(raceSetup);
}

void OsdElementProgressBar::collectParticipants()
{
    participantCount = 0;
    for (Player*& participant : participants)
        participant = nullptr;
    if (links.race == nullptr)
        return;
    const OsdRaceView& race = *links.race;
    // Local players come first, so with one of them row 0 is theirs, which fillRow relies on for
    // the big head.
    const uint32_t locals = std::min(race.localPlayerCount(), 4u);
    for (uint32_t q = 0; q < locals; ++q) {
        if (Player* local = race.localPlayer(q))
            participants[participantCount++] = local;
    }
    // The others follow in slot order, leaving out players already listed. A single local player
    // in slot 5 gives the order 5, 0, 1, 2 and so on.
    for (uint32_t slot = 0; slot < kMaxParticipants && participantCount < kMaxParticipants; ++slot) {
        Player* other = race.participant(slot);
        if (other == nullptr || std::find(participants, participants + participantCount, other) !=
                                    participants + participantCount)
            continue;
        participants[participantCount++] = other;
    }
}

void OsdElementProgressBar::update(float dt)
{
    // Outside the running state the rows keep their last values. The test also covers the helpers
    // below, which use links.race unchecked.
    if (links.race == nullptr || links.race->raceFlowState() != kFlowRunning)
        return;
    for (uint32_t r = 0; r < kMaxParticipants; ++r) {
        ProgressBarRow& row = record.rows[r];
        if (r < participantCount && participants[r] != nullptr)
            fillRow(row, *participants[r], dt);
        else
            row = ProgressBarRow{};
    }
    fillGhostRow();
    followSafetyCar(dt);
}

void OsdElementProgressBar::fillRow(ProgressBarRow& row, Player& driver, float dt)
{
    const OsdRaceView& race = *links.race;
    row.active = 1;
    ProgressBarStatusList& statuses = row.statuses;
    // The plain status is held throughout, so the list has something to show when the special ones
    // are removed.
    statuses.add(kStatusPlain);
    if (race.isKeyHolder(driver))
        statuses.add(kStatusKeyHolder);
    else
        statuses.remove(kStatusKeyHolder);
    if (race.isKingOfScreen(driver))
        statuses.add(kStatusKingOfScreen);
    else
        statuses.remove(kStatusKingOfScreen);
    statuses.timer += dt;
    // The first status is the one shown. Each gets about a second in front, so a driver with a key
    // alternates between the key icon and the usual look.
    if (statuses.timer >= 1.0f) {
        statuses.rotate();
        statuses.timer = 0.0f;
    }

    const bool local = isLocal(driver);
    const bool teamRace = race.teamCount() > 0;
    const int32_t team = teamOf(driver);
    const bool withTeam = teamRace && team >= 0;
    row.local = local ? 1 : 0;
    row.portraitName = nullptr;
    row.gamerPicture = -1;
    // An AI driver is normally a dot, but gets a head while a special status is in front.
    if (isHuman(driver) || statuses.ids[0] != kStatusPlain) {
        row.kind = (&row == &record.rows[0] && race.localPlayerCount() == 1) ? kProgressBigHead : kProgressSmallHead;
        row.headName = statuses.ids[0] == kStatusKingOfScreen ? kKingIcon
                       : statuses.ids[0] == kStatusKeyHolder  ? kKeyIcon
                                                              : nullptr;
        if (row.headName == nullptr) {
            // Only local players are asked for a picture; a negative answer falls back to the
            // portrait. With an icon in front neither is set, and both were cleared above.
            const int32_t picture = local ? race.gamerPicture(driver) : -1;
            if (picture >= 0)
                row.gamerPicture = picture;
            else
                row.portraitName = race.portraitName(driver);
        }
        // A team number past the table falls through to the colours used without teams.
        if (withTeam && team < int32_t(kArrowTeams))
            row.arrowName = kTeamArrows[team];
        else if (!local)
            row.arrowName = kOtherArrow;
        else
            row.arrowName = kLocalArrows[uint32_t(driver.getLocalIndex()) % 4u];
    } else {
        row.kind = kProgressAiDot;
        // There are fewer dots than arrows: in team 7 a human gets the dark yellow arrow, but an
        // AI driver the white dot.
        row.headName = withTeam && team < int32_t(kDotTeams) ? kTeamDots[team] : kPlainDot;
        row.arrowName = nullptr;
    }
    const int32_t position = driver.raceData != nullptr ? driver.raceData->racePosition : 0;
    // The clamp keeps the value within a byte and the depth term in progressBarPosition above 0.
    row.position = uint8_t(std::clamp(position, 0, 11));
    row.progress = lapProgress(driver);
}

// The share of the current lap: the race distance is the lap counter's track lengths plus the
// distance into the lap (the counter is 1 on the first lap, so the first lap starts one length in).
float OsdElementProgressBar::lapProgress(const Player& driver) const
{
    const OsdRaceView& race = *links.race;
    const float length = race.trackLength();
    const PlayerRaceData* data = driver.raceData;
    // Written as a negated comparison, the test turns away a NaN length as well as zero and
    // negative ones, before the division.
    if (data == nullptr || !(length > 0.0f))
        return 0.0f;
    const int32_t mode = getRaceMode();
    const bool lapped = mode == kModeRace || mode == kModeRefuel || mode == kModeOwnTheCorners;
    // After the last lap the counter goes past the lap count; without this the marker would jump
    // back to the start of the bar.
    if (lapped && race.lapCount() > 0 && data->lap > race.lapCount())
        return 1.0f;
    if (data->lap <= 0)
        return 0.0f;
    // With a track of 1000, lap 2 and a race distance of 2250, the share is (2250 - 2000) / 1000 =
    // 0.25.
    return clamp01((data->raceDistance - float(data->lap) * length) / length);
}

void OsdElementProgressBar::fillGhostRow()
{
    ProgressBarRow& row = record.rows[ProgressBarRecord::kGhostRow];
    // The row is cleared before the tests, so a ghost that is no longer there disappears.
    row = ProgressBarRow{};
    const float length = links.race->trackLength();
    float distance = -1.0f;
    // The distance starts at -1 and must be 0 or more, so a ghost without a usable distance is not
    // shown.
    if (getRaceMode() != kModeTimeTrial || !links.race->ghostDistance(&distance) || !(distance >= 0.0f) ||
        !(length > 0.0f))
        return;
    row.active = 1;
    row.kind = kProgressSmallHead;
    row.arrowName = kOtherArrow;
    row.progress = clamp01(distance / length);
}

void OsdElementProgressBar::followSafetyCar(float dt)
{
    const float length = links.race->trackLength();
    float distance = 0.0f;
    if (!links.race->safetyCarDistance(&distance) || !(length > 0.0f)) {
        record.safetyCar = 0;
        record.safetyCarFraction = 0.0f;
        // With the phase back at 0, the flash of the next safety car begins near its peak.
        record.flashPhase = 0.0f;
        record.flashValue = 0.0f;
        return;
    }
    const float laps = distance / length;
    record.safetyCar = 1;
    // Whole laps are taken off, so the marker starts again each lap: a distance of 2750 on a track
    // of 1000 gives 0.75.
    record.safetyCarFraction = clamp01(laps - std::floor(laps));
    record.flashPhase += dt * kFlashRate;
    record.flashValue = std::cos(record.flashPhase);
}

} // namespace game
