// Badge titles: at the end of a race each local player's badges of that race, weighed by each
// title's significances, name the title that sums them up, provided it scores above the minimum
// and no other title comes within the minimum lead.
#include "gameplay/players/unlocks/UnlockSystem.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"

namespace game {

namespace {

int32_t readParameter(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asInt() : 0;
}

// Enters a badge into the top list at the first place it beats strictly; equals keep the
// earlier badge first.
void enterTopList(BadgeTitleResult& top, int32_t badge, int32_t contribution, int32_t count)
{
    for (uint32_t place = 0; place < BadgeTitleResult::kPlaces; ++place) {
        if (contribution <= top.contribution[place])
            continue;
        for (uint32_t k = BadgeTitleResult::kPlaces - 1; k > place; --k) {
            top.badge[k] = top.badge[k - 1];
            top.contribution[k] = top.contribution[k - 1];
            top.count[k] = top.count[k - 1];
        }
        top.badge[place] = badge;
        top.contribution[place] = contribution;
        top.count[place] = count;
        return;
    }
}

} // namespace

void UnlockSystem::resetTitleResults()
{
    for (BadgeTitleResult& r : titleResults)
        r = BadgeTitleResult::none();
}

void UnlockSystem::computeBadgeTitle(uint32_t listIndex)
{
    // Only the first four places keep a result; a local player listed later gets none.
    const Player* player = getPlayer(listIndex);
    if (player == nullptr || player->getKind() != Player::eTypeProfile || listIndex >= kTitledPlayers)
        return;
    const int32_t minimumScore = readParameter("unlocks.parameters.badgetitle_minimumtitlepoints");
    const int32_t minimumLead = readParameter("unlocks.parameters.badgetitle_minimumdifferencepoints");
    BadgeTitleResult best = BadgeTitleResult::none();
    bool tie = false;
    for (uint32_t t = 0; t < getTitleCount(); ++t) {
        const BadgeTitleDefinition& title = *getTitle(t);
        BadgeTitleResult candidate = BadgeTitleResult::none();
        candidate.title = title.record;
        for (uint32_t k = 0; k < title.pairCount; ++k) {
            const int32_t count = int32_t(unlockCount(UnlockLogEntry::eBadge, player, title.badge[k]));
            const int32_t contribution = count * title.significance[k];
            candidate.score += contribution;
            enterTopList(candidate, title.badge[k], contribution, count);
        }
        const int32_t lead = best.score > candidate.score ? best.score - candidate.score : candidate.score - best.score;
        if (candidate.score > minimumScore && candidate.score > best.score) {
            best = candidate;
            tie = lead < minimumLead;
        } else if (lead < minimumLead) {
            tie = true;
        }
    }
    titleResults[listIndex] = tie ? BadgeTitleResult::none() : best;
}

const BadgeTitleResult* UnlockSystem::getTitleResultAt(uint32_t listIndex) const
{
    return listIndex < kTitledPlayers && listIndex < playerCount ? &titleResults[listIndex] : nullptr;
}

const BadgeTitleResult* UnlockSystem::getTitleResult(const Player* player) const
{
    return getTitleResultAt(findPlayer(player));
}

} // namespace game
