/*
 * Links the local players' stored ability with the strength of the computer drivers, in both
 * directions. allocateAbilities splits the computer drivers among the local players and spreads
 * each group around its player's ability, adjusted for track, career and power-ups. assessRace
 * turns position, hits and the other players' abilities into a score, adds it to a running history
 * and moves the stored ability by a curve of that history, so later allocations follow the
 * results. shareAbilities puts a rounded ability in the record, and online assessment compares
 * against such shared values instead of full records. The debug table only reads this state.
 */
#include "ai/AIDifficultyManager.h"

#include "ai/AIDebugOptions.h"
#include "ai/AIDriver.h"
#include "ai/AIValues.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerDifficultyData.h"
#include "game_event_structure/ProfileComponents.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game {

namespace {

// The difficulty mode of each race mode 0-7 (Race, Elimination, Refuel, Catch The Trophy, Pole
// Position, Gates, Total Racing, Own The Corners).
constexpr int32_t kModeOfRaceMode[8] = {0, 2, 4, 6, 1, 3, 7, 5};
constexpr float kHistoryCurveOffset = 50.0f; // the modifier curve reads (history + 50) %
constexpr float kPercent = 0.01f;

// The data pointer is part of the test because callers dereference it straight after a true
// result.
bool isLocalProfile(const AIDifficultyPlayer& p)
{
    return p.kind == Player::eTypeProfile && p.data != nullptr;
}

} // namespace

// The table reorders the modes, so a race mode must not index an ability directly: race mode 2
// uses difficulty mode 4. Values outside 0-7 give kNoMode, which callers test before converting to
// unsigned.
int32_t AIDifficultyManager::modeOf(int32_t raceMode)
{
    return raceMode >= 0 && raceMode < 8 ? kModeOfRaceMode[raceMode] : kNoMode;
}

void AIDifficultyManager::allocateAbilities(const AIDifficultyRace& race, const AIDifficultyPlayer* players,
                                            AIDriver* const* drivers) const
{
    const bool overridden = options != nullptr && options->overrideDDSSet;
    const float first = overridden ? options->overrideDDS : kFullAbility;
    // Every present driver gets a default before the early returns below, so a race without a
    // difficulty mode or a local player still leaves no ability or focus player from an earlier
    // race.
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (drivers[i] != nullptr) {
            drivers[i]->abilities[0] = drivers[i]->abilities[1] = first;
            drivers[i]->focusPlayer = -1;
        }
    }
    const int32_t mode = modeOf(race.raceMode);
    if (mode == kNoMode)
        return;
    // Both lists hold slot numbers, packed from the front. Computer slots without a driver are
    // skipped, so the allocation below can dereference each entry.
    uint32_t locals[kSlots];
    uint32_t computers[kSlots];
    uint32_t localCount = 0, computerCount = 0;
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (isLocalProfile(players[i]))
            locals[localCount++] = i;
        else if (players[i].kind == Player::eTypeAI && drivers[i] != nullptr)
            computers[computerCount++] = i;
    }
    // Without a local player there is nobody to share the drivers among.
    if (computerCount == 0 || localCount == 0)
        return;
    // The first local player takes the remainder: 7 computers and 2 players give groups of 4 and
    // 3. The groups add up to computerCount, which keeps `next` inside the list.
    const uint32_t share = computerCount / localCount;
    const float spread = values != nullptr ? values->allocationSpread(race.kartClass) : 0.0f;
    const float offset = values != nullptr ? values->allocationOffset(race.kartClass) : 0.0f;
    const float cap = values != nullptr ? values->playerGlobalCap() : kFullAbility;
    uint32_t next = 0;
    for (uint32_t p = 0; p < localCount; ++p) {
        const uint32_t count = p == 0 ? share + computerCount % localCount : share;
        const AIDifficultyPlayer& player = players[locals[p]];
        const float a = player.data->ability(uint32_t(mode));
        // The career bonus is a share of the plain ability `a`, not of the sum with the track's
        // value.
        float v = a + race.trackDds + careerBonus(race, player.career, a);
        if (race.powerupsOff && values != nullptr)
            v *= values->noPowerupsModifier();
        v = std::clamp(v, 0.0f, cap + kModeLimit);
        // The test value replaces the result after the clamp, so it is not held to the player's
        // cap. The driver's own clamp below still applies.
        if (options != nullptr && options->playerAbilitySet)
            v = options->playerAbility;
        const float middle = offset + v;
        // Converted to signed before subtracting, as the result is negative. A count of 4 gives
        // -2, so the steps below run -1, 0, 1, 2; a count of 3 gives -1, 0, 1. An even group thus
        // has its extra driver above the middle.
        const int32_t low = int32_t(count / 2) - int32_t(count);
        for (uint32_t k = 0; k < count; ++k) {
            AIDriver& driver = *drivers[computers[next++]];
            // With a spread of 5 and a middle of 60, four drivers get 55, 60, 65 and 70, before
            // the limits.
            float ability = std::clamp(float(low + int32_t(k) + 1) * spread + middle, 0.0f, kFullAbility);
            if (race.fixedDifficulty)
                ability = kFullAbility;
            // Tested last so that the override also beats a fixed difficulty.
            if (overridden)
                ability = options->overrideDDS;
            driver.abilities[0] = driver.abilities[1] = ability;
            driver.focusPlayer = int32_t(locals[p]);
        }
    }
}

void AIDifficultyManager::shareAbilities(const AIDifficultyRace& race, const AIDifficultyPlayer* players)
{
    const int32_t mode = modeOf(race.raceMode);
    for (uint32_t i = 0; mode != kNoMode && i < kSlots; ++i) {
        if (!isLocalProfile(players[i]))
            continue;
        PlayerDifficultyData& record = *players[i].data;
        // A record read from a damaged save may hold a value that is not a number: it shares 0.
        const float ability = record.ability(uint32_t(mode));
        // The limit is applied while the value is still a float, before the narrowing to int8_t,
        // which could not hold a large ability.
        record.sharedAbility =
            int8_t(ability > 0.0f ? std::fmin(std::round(ability), float(PlayerDifficultyData::kMaxSharedAbility)) : 0.0f);
        record.hasSharedAbility = true;
    }
}

AICareerResults AIDifficultyManager::readCareerResults(const CareerProfileComponent* career)
{
    AICareerResults results;
    // A null career skips the loop and returns the results as constructed.
    for (uint32_t i = 0; career != nullptr && i < CareerProfileComponent::kChampionships; ++i) {
        const int32_t standing = career->getRecord(i)->bestPosition;
        // A record's standing of 12 is its "none", as a saved record starts.
        if (standing < 1 || standing >= int32_t(ChampionshipRecord::kColumns))
            continue;
        ++results.events;
        // Each comparison adds 0 or 1. A standing below third raises only the event count.
        results.firsts += standing == 1;
        results.seconds += standing == 2;
        results.thirds += standing == 3;
    }
    return results;
}

float AIDifficultyManager::careerBonus(const AIDifficultyRace& race, const AICareerResults& career, float ability) const
{
    if (!race.career || values == nullptr)
        return 0.0f;
    const float weighted = 3.0f * float(career.firsts) + 2.0f * float(career.seconds) + float(career.thirds);
    const float events = 3.0f * float(career.events);
    // Returns before the division below when no event ended in the first three.
    if (weighted <= 0.0f || events <= 0.0f)
        return 0.0f;
    // The ratio is 1 when each counted event was won. Four events with one first, one second, one
    // third and one lower standing give 12 / 6 = 2.
    const float over = events / weighted - values->careerTrophyRatio();
    const float requirement = values->careerIncRequirement();
    if (over <= 0.0f || requirement == 0.0f)
        return 0.0f;
    // The gain is a percentage of the ability: a gain of 10 on an ability of 50 adds 5.
    const float gain = std::clamp(values->careerPercentInc() * over / requirement, 0.0f, values->careerModifierClamp());
    return gain * kPercent * ability;
}

void AIDifficultyManager::assessRace(const AIDifficultyRace& race, const AIDifficultyPlayer* players)
{
    // A fixed difficulty leaves the records as they are and keeps restartCount too.
    if (race.fixedDifficulty)
        return;
    const int32_t mode = modeOf(race.raceMode);
    for (uint32_t i = 0; mode != kNoMode && i < kSlots; ++i) {
        if (isLocalProfile(players[i]))
            assessPlayer(race, players, i, players[i].position, uint32_t(mode), std::min(players[i].hits, kMaxHits));
    }
    // Cleared only after the loop, because assessPlayer divides each player's score by it.
    restartCount = 0;
}

float AIDifficultyManager::restartDivisor() const
{
    const float modifier = values != nullptr && values->refs[AIDifficultyValues::kRestartModifier].isBound()
                               ? values->restartModifier()
                               : 1.0f;
    // A modifier of 0 or less would divide by nothing or turn the score round.
    return float(restartCount) * (modifier > 0.0f ? modifier : 1.0f);
}

bool AIDifficultyManager::assessPlayer(const AIDifficultyRace& race, const AIDifficultyPlayer* players, uint32_t player,
                                       int32_t position, uint32_t mode, uint32_t hits) const
{
    // On false no record has been touched. The mode is checked here as well because it indexes the
    // record's array directly.
    if (player >= kSlots || mode >= PlayerDifficultyData::kModes || !isLocalProfile(players[player]))
        return false;
    PlayerDifficultyData& record = *players[player].data;
    // The old values are copied first, so both parts move from where they stood before this
    // assessment.
    const float global = record.global;
    const float modeValue = record.mode[mode];
    const float ability = global + modeValue;
    const float points =
        values != nullptr && position >= 0 ? float(int32_t(values->scoring(race.kartClass).arrayAt(uint32_t(position))))
                                           : 0.0f;
    float sum = 0.0f;
    uint32_t count = 0;
    for (uint32_t i = 0; i < kSlots; ++i) {
        const AIDifficultyPlayer& q = players[i];
        if (i == player)
            continue;
        // Offline, the other local players' records are read directly. Online, only players whose
        // shared ability has arrived count, local or remote. Computer drivers never enter the
        // average.
        if (!race.online && isLocalProfile(q)) {
            sum += q.data->ability(mode);
            ++count;
        } else if (race.online && (q.kind == Player::eTypeProfile || q.kind == Player::eTypeRemote) &&
                   q.hasSharedAbility) {
            sum += float(q.sharedAbility);
            ++count;
        }
    }
    const float average = count > 0 ? sum / float(count) : sum;
    // Above 1 when the others are stronger on average: 60 against an ability of 40 adds 1.5 to the
    // score. An ability of 0 adds nothing, which avoids the division.
    const float relative = ability > 0.0f ? average / ability : 0.0f;
    float score = points + relative + float(hits) * (values != nullptr ? values->powerupHit() : 0.0f);
    // Only a positive score shrinks with restarts; a negative one stays whole. Two restarts with a
    // modifier of 1.5 divide by 3, so 12 becomes 4. The count test keeps the divisor above zero.
    if (restartCount > 0 && score > 0.0f)
        score /= restartDivisor();
    // The history is a running sum of scores, so one race shifts the curve's input rather than
    // setting it. The limit keeps a long run of good or bad results from taking ever longer to
    // undo.
    const float history = std::clamp(score + record.history, -kHistoryLimit, kHistoryLimit);
    const float curve = values != nullptr ? values->abilityModifier((history + kHistoryCurveOffset) * kPercent) : 0.0f;
    // The curve's value is centred on 0.5: 0.5 changes nothing, 0.52 adds 2 and 0.47 takes 3 away.
    const float delta = curve * 100.0f - kHistoryCurveOffset;
    // The same change goes to the global and the mode part, each held to its own limit, so one can
    // stand still at its limit while the other moves.
    record.global = std::clamp(global + delta, 0.0f, values != nullptr ? values->playerGlobalCap() : kFullAbility);
    record.mode[mode] = std::clamp(modeValue + delta, 0.0f, kModeLimit);
    record.history = history;
    return true;
}

// Sets every mode to the same value and clears the history, so earlier results no longer weigh on
// the next assessment. The values are stored as given, without the limits assessPlayer applies.
bool AIDifficultyManager::setPlayerAbility(AIDifficultyPlayer& player, float global, float mode)
{
    if (!isLocalProfile(player))
        return false;
    player.data->global = global;
    player.data->history = 0.0f;
    for (float& m : player.data->mode)
        m = mode;
    return true;
}

} // namespace game

namespace game {

namespace {

constexpr float kTableLeft = -1.7f, kTableRight = -0.6f, kTableBottom = 0.15f, kTableTop = 1.05f;
constexpr float kFirstRowY = 0.7f, kRowStep = 0.05f;
constexpr uint32_t kTableColour = 0xFFFF0000u, kTextColour = 0xFF00FFFFu;
constexpr uint8_t kScreenLayer = 2;

} // namespace

// Returns how many lines were filled; entries of `out` from that count on are not meaningful.
uint32_t AIDifficultyManager::formatDebugTable(const AIDifficultyRace& race, const AIDifficultyPlayer* players,
                                               DebugLine (&out)[kDebugLines]) const
{
    static const DebugLine heading[kDebugHeaderLines] = {
        {"--- DDS --- ", 0.9f},
        {"A=Ability; G=global; ", 0.85f},
        {"RM=Race Mode; AHV=Assesment History Value", 0.8f},
        {"Pl=Player;", 0.75f},
    };
    uint32_t count = 0;
    for (const DebugLine& line : heading)
        out[count++] = line;
    const int32_t mode = modeOf(race.raceMode);
    for (uint32_t i = 0; i < kSlots; ++i) {
        const AIDifficultyPlayer& p = players[i];
        if (!p.hasKart)
            continue;
        DebugLine& line = out[count];
        // Rows are ordered by race position, not by slot: position 3 lands at 0.7 - 0.15 = 0.55.
        line.y = kFirstRowY - kRowStep * float(p.racePosition);
        if (p.kind == Player::eTypeAI) {
            std::snprintf(line.text, sizeof(line.text), "AI Kart [%u] - A(%.2f) ", i, double(p.driverAbility));
        } else if (isLocalProfile(p)) {
            // A race without a difficulty mode shows mode 0, since kNoMode must not index the
            // record.
            const uint32_t m = mode != kNoMode ? uint32_t(mode) : 0;
            std::snprintf(line.text, sizeof(line.text), "Pl Kart [%u] - A(%.2f) G(%.2f) RM(%.2f) AHV(%.2f)", i,
                          double(p.data->ability(m)), double(p.data->global), double(p.data->mode[m]),
                          double(p.data->history));
        } else {
            // Leaves before the count is raised, so the next kart reuses this line and overwrites
            // its height.
            continue;
        }
        ++count;
    }
    return count;
}

void AIDifficultyManager::drawDebug(const AIDifficultyRace& race, const AIDifficultyPlayer* players) const
{
    if (!displayDebug)
        return;
    qevo::QeDebugDrawContext* context = qevo::QeDebugDraw::instance().getThreadContext();
    if (context == nullptr)
        return;
    DebugLine lines[kDebugLines];
    const uint32_t count = formatDebugTable(race, players, lines);
    // Clears whatever transform the thread's context still carries, since the table's coordinates
    // are meant as they stand.
    context->resetTransform();
    context->setMode(kScreenLayer);
    context->setColour(kTableColour);
    const qevo::QeVector4 corners[4] = {{kTableLeft, kTableBottom, 0.0f, 1.0f}, {kTableRight, kTableBottom, 0.0f, 1.0f},
                                        {kTableRight, kTableTop, 0.0f, 1.0f}, {kTableLeft, kTableTop, 0.0f, 1.0f}};
    // The panel is drawn before the text so that the text lies on top. Each colour applies to the
    // draws that follow it.
    context->drawQuads(corners, 4);
    context->setColour(kTextColour);
    for (uint32_t n = 0; n < count; ++n) {
        context->setPosition(qevo::QeVector4{kTableLeft, lines[n].y, 0.0f, 1.0f});
        context->drawText(lines[n].text);
    }
}

} // namespace game
