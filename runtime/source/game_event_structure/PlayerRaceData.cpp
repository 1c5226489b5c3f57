// The score record of a player's race data.
#include "game_event_structure/PlayerRaceData.h"

#include "base/core/QeAssert.h"

#include <cstring>

namespace game {

// Keeps a player's score and a short list of timed awards, fed from two sides. Local points enter
// through addScore, which on a network client only passes them to the host; scores from the
// network enter through applyRaceScoresMessage, which hands each player its total and awards. Both
// paths make room by dropping the oldest award before they store one. resetRace clears the race
// progress and then calls this function for the score part.
void PlayerRaceData::reset()
{
    score = 0;
    firstScore = false;
    firstScoreTime = 0.0f;
    scoreCopy = 0;
    awardCount = 0;
    memset(awards, 0, sizeof(awards));
}

void PlayerRaceData::resetRace()
{
    // The position index, the locked, immune and chrome flags, the team index and the time value
    // are not touched here and carry over.
    finished = 0;
    eliminated = 0;
    idleKick = 0;
    splatted = 0;
    safetyCar = 0;
    wet = 0;
    smoked = 0;
    lap = 0;
    racePosition = 0;
    progressWord = 0;
    raceDistance = 0.0f;
    speed = 0.0f;
    bestLapTime = 0.0f;
    finishTime = 0.0f;
    finishTimeValid = 0;
    raceDataCount = 0;
    raceDataValue = 0.0f;
    scoreRank = 0;
    finalPosition = 0;
    finalLapAnnounced = 0;
    reset();
}

const RaceScoreAward& PlayerRaceData::getAward(uint32_t i) const
{
    QE_ASSERT(i < awardCount);
    return awards[i];
}

void PlayerRaceData::dropOldestWhenFull()
{
    if (awardCount < kMaxAwards)
        return;
    memmove(&awards[0], &awards[1], sizeof(RaceScoreAward) * (kMaxAwards - 1));
    --awardCount;
}

void PlayerRaceData::addScore(int32_t points, float gameTime, RaceScoreListener* listener)
{
    if (points == 0)
        return;
    // A client returns before changing its own score or awards.
    if (listener != nullptr && listener->isNetworkClient()) {
        listener->sendScoreToHost(owner, points);
        return;
    }
    score += points;
    scoreCopy = score;
    dropOldestWhenFull();
    // The award is stamped one second ahead: points scored at 12.5 s carry the time 13.5.
    awards[awardCount++] = RaceScoreAward{points, gameTime + 1.0f};
    if (!firstScore) {
        firstScore = true;
        firstScoreTime = gameTime;
    }
    if (listener != nullptr)
        listener->addKartScore(owner, points);
}

void PlayerRaceData::insertAward(const RaceScoreAward& award)
{
    dropOldestWhenFull();
    uint32_t at = 0;
    // Equal times are passed over, so a new award lands behind those of the same time: with times
    // 2, 4, 6, another 4 goes to index 2.
    while (at < awardCount && awards[at].time <= award.time)
        ++at;
    memmove(&awards[at + 1], &awards[at], sizeof(RaceScoreAward) * (awardCount - at));
    awards[at] = award;
    ++awardCount;
}

void PlayerRaceData::applyReceivedScores(int32_t newScore, const RaceScoreAward* pairs, uint32_t count)
{
    score = newScore;
    for (uint32_t i = 0; i < count; ++i)
        insertAward(pairs[i]);
}

void applyRaceScoresMessage(const RaceScoresMessage& message, float gameTime)
{
    for (uint32_t p = 0; p < 4; ++p) {
        if (message.players[p] == nullptr)
            continue;
        // Six places are enough even if all the message's awards name the same player.
        RaceScoreAward pairs[6];
        uint32_t count = 0;
        for (const RaceScoresMessage::Award& award : message.awards) {
            if (award.player == p && award.points != 0)
                pairs[count++] = RaceScoreAward{award.points, award.timeOffset + gameTime};
        }
        message.players[p]->applyReceivedScores(message.scores[p], pairs, count);
    }
}

} // namespace game
