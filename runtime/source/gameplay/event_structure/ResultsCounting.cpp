#include "gameplay/event_structure/ResultsCounting.h"

#include <cmath>

namespace game {

ResultsCount resultsCountOf(int32_t stage, bool teams, bool scoreMode)
{
    if (stage == 0 && !teams)
        return kCountPointsIntoChampionship;
    if ((stage == 0 && teams && scoreMode) || stage == 1)
        return kCountChampionshipIntoBase;
    return kCountNothing;
}

bool countResultPoints(ScoreResultRow* rows, uint32_t count, float step, ResultsCount how)
{
    if (how == kCountNothing)
        return false;
    bool moved = false;
    for (uint32_t i = 0; i < count; ++i) {
        float& from = how == kCountPointsIntoChampionship ? rows[i].points : rows[i].champPoints;
        float& to = how == kCountPointsIntoChampionship ? rows[i].champPoints : rows[i].champBase;
        if (!(from > 0.0f))
            continue;
        const float moving = step < from ? step : from;
        from -= moving;
        to += moving;
        moved = true;
        if (from <= 0.0f) {
            from = 0.0f;
            to = std::floor(to);
        }
    }
    return moved;
}

const char* resultsProceedSignal(int32_t stage, bool teams, bool championship, bool scoreMode, bool client)
{
    static const char* const kNext = "to_next_screen";
    if (client)
        return nullptr;
    switch (stage) {
    case 0:
        if (!teams)
            return championship ? "setup_stage_2" : kNext;
        return championship || !scoreMode ? "setup_stage_2" : kNext;
    case 1:
        return teams && championship && !scoreMode ? "setup_stage_3" : kNext;
    default:
        return kNext;
    }
}

bool resultsPillShown(uint32_t teamMode, uint32_t rankingCount, uint32_t place)
{
    static const uint32_t kTeamsOfMode[] = {0, 2, 3, 4, 6};
    if (teamMode == 0 || teamMode >= sizeof(kTeamsOfMode) / sizeof(kTeamsOfMode[0]))
        return false;
    const uint32_t teams = kTeamsOfMode[teamMode];
    return rankingCount == teams && place >= 1 && place <= teams;
}

void ResultsCounter::startDelay()
{
    delay = countDelay;
    delaying = true;
    counting = false;
}

void ResultsCounter::stop()
{
    delaying = false;
    counting = false;
}

const char* ResultsCounter::update(float timeStep, ScoreResultRow* rows, uint32_t count, ResultsCount how,
                                   bool firstEvent)
{
    if (delaying) {
        delay -= timeStep;
        if (delay <= 0.0f) {
            delay = 0.0f;
            delaying = false;
            counting = true;
        }
        return nullptr;
    }
    if (!counting)
        return nullptr;
    if (countResultPoints(rows, count, timeStep * countRate, how))
        return "point_tick";
    counting = false;
    if (firstEvent && stage < 2)
        ++stage;
    return "point_finish";
}

} // namespace game
