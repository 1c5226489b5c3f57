// The race set-up's team choice and the team select screen's game values, published under the
// names their packages bind: "team_mode_collection" (a selection over the team modes the set-up
// offers: off, two and three teams, as the screen has three panels), "team_players" (a selection
// over the local players), and for the panels "team_name_T" and "team_player_T_P" (team T 0 to
// 2, place P 0 to 3). The texts are copied in; every block points into this object, so it
// withdraws them before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdint>

namespace ui {

class TeamSelectBlocks {
public:
    static constexpr uint32_t kTeamModes = 3; // off, 2 and 3 teams
    static constexpr uint32_t kPanels = 3;
    static constexpr uint32_t kPlaces = 4;
    static constexpr uint32_t kLocalPlayers = 4;
    static constexpr uint32_t kNameBytes = 32;

    TeamSelectBlocks();
    ~TeamSelectBlocks(); // withdraw()
    TeamSelectBlocks(const TeamSelectBlocks&) = delete;
    TeamSelectBlocks& operator=(const TeamSelectBlocks&) = delete;

    qevo::QEerrno publish(); // 0 once every block is published; else the first refusal's code
    void withdraw();

    // The team mode the set-up's list is on (0 off, 1 two teams, 2 three).
    uint32_t getTeamMode() const { return modes.getIndex(); }
    void setTeamMode(uint32_t mode) { modes.setIndex(mode < kTeamModes ? mode : 0); }

    // The panels of `teams` teams (those past kPanels not shown): each team's name and, in player
    // order, the local players in it (`teamOf[l]` is local player l's team, -1 none), places past
    // kPlaces not shown. `names[l]` is local player l's name (null or "" reads "Player l+1").
    void take(uint32_t teams, const int32_t* teamOf, const char* const* names, uint32_t players);
    const char* getTeamName(uint32_t team) const { return team < kPanels ? teamNames[team] : ""; }
    const char* getPlace(uint32_t team, uint32_t place) const;

private:
    class TextList final : public qevo::QeBoundList {
    public:
        TextList(const char* const* texts, uint32_t count) : texts(texts), items(count) {}
        uint32_t count() const override { return items; }
        const char* textAt(uint32_t index) const override { return index < items ? texts[index] : ""; }
        const char* const* texts;
        uint32_t items;
    };
    class NameList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return rows; }
        const char* textAt(uint32_t index) const override { return index < rows ? texts[index] : ""; }
        char texts[kLocalPlayers][kNameBytes] = {};
        uint32_t rows = 0;
    };

    TextList modeTexts;
    qevo::QeSelection modes;
    NameList localNames;
    qevo::QeSelection localPlayers;
    char teamNames[kPanels][kNameBytes] = {};
    char places[kPanels][kPlaces][kNameBytes] = {};
    const char* teamShown[kPanels] = {};
    const char* placeShown[kPanels][kPlaces] = {};
    bool published = false;
};

} // namespace ui
