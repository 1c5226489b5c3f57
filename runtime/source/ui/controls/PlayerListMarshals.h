// The marshals of a player list's rows: "UIMarshallPlayerList" shows the player at each row of a
// list selection (its team, name, readiness and local player number, and which parts of the row
// show), and steps the selection over the list's empty entries; "UIMarshalPlayerList" is a list
// that is always empty. Update thread.
#pragma once
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeSelection;
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class Player;
class PlayerSystem;
} // namespace game

namespace ui {

class SharedPlayerList;

// What a row shows beyond its player; the game's in the game, a test's own in tests.
struct PlayerRowServices {
    game::PlayerSystem* players = nullptr;
    bool teamEvent = false;    // the current event has a team mode
    bool onlinePublic = false; // the current event structure is "online_public"
    bool readyPhase = true;    // the lobby asks for readiness; without a lobby state it does
};
PlayerRowServices gamePlayerRowServices();

// The row's player at `row` of a list selection: the shared list's entry, or none.
const game::Player* playerAtRow(const qevo::QeSelection* selection, uint32_t row);
// "player_team" ("%i|", "-|" without a team), "player_name", "player_ready" and
// "player_quadrant" of `player` at list row `row`; every text is empty without a player.
void playerRowText(const PlayerRowServices& services, const game::Player* player, uint32_t row, uint32_t field,
                   qevo::QeUIString& out);
// Which of the row's parts show ("list_root" keeps what it comes in with).
void playerRowVisible(const PlayerRowServices& services, const game::Player* player, uint32_t field, bool* visible);
// One step over the list, on past empty entries; back where it started, false, when no player
// lies that way.
bool stepToPlayer(qevo::QeSelection& selection, const SharedPlayerList& list, bool forward);

class PlayerListRowMarshal final : public PagedListSource {
public:
    static constexpr const char* kName = "UIMarshallPlayerList";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    bool increment(qevo::QeUIDataBinding& binding) override;
    bool decrement(qevo::QeUIDataBinding& binding) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

class EmptyPlayerListMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshalPlayerList";
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

} // namespace ui
