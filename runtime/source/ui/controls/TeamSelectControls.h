// The team-select screen: its grid, its data source, its team-size decision and the lobby's
// spectator and party decisions. "TeamSelectControl" is a multi-user grid whose cells are the
// teams; each cell's "TeamSelectPlayerControl" nodes play the animation of the player at their
// team position. "UIMarshalTeamSelectGrid" is bound to the player groups: each local player's
// cursor is that player's team, and moving a cursor moves the player. Reading the selection never
// moves anyone: only a step or a select does. "TeamSizeDecision" reports the team mode and
// watches it change. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/DataSourceFamilies.h"
#include "ui/controls/MultiUserControls.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class Player;
class PlayerGroups;
class PlayerSystem;
} // namespace game
namespace network {
class LobbySession;
}

namespace ui {

// What the team controls read: the game's in the game, a test's own in tests.
struct TeamSelectServices {
    game::PlayerSystem* players = nullptr;
    // The localised text of a key; null when the string table has none.
    const char* (*localise)(void* context, const char* key) = nullptr;
    void* localiseContext = nullptr;
    // The gamer picture index of a player whose picture is loaded; -1 otherwise.
    int32_t (*pictureIndex)(void* context, const game::Player& player) = nullptr;
    void* pictureContext = nullptr;
};
// The game module's: 22 without the game module.
qevo::QEerrno findTeamSelectServices(TeamSelectServices* out);

// A team cell's field: "player_number[t][p]", "player_portrait[t][p]" or "player_bg[t][p]".
struct TeamSelectField {
    enum Kind : uint8_t { kPlayerNumber = 0, kPlayerPortrait = 1, kPlayerBackground = 3 };
    Kind kind;
    uint8_t team;     // 0-5
    uint8_t position; // 0-11
};
// The field of a hashed field name; false for a name that is none of them.
bool findTeamSelectField(uint32_t field, TeamSelectField* out);

// One team position: its links play "play_anim_none" or "play_anim_1" to "play_anim_4".
class TeamSelectPlayerControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TeamSelectPlayerControl"
    static constexpr uint32_t kTag = qevo::qeFourCC("TSPL");
    explicit TeamSelectPlayerControl(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The animation of the player at the position: null, a player who is not local, or a local
    // index outside 0-3 play "play_anim_none".
    void showPlayer(const game::Player* player);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);
};

// The teams as a multi-user grid: a cell per team in team order, its position nodes in child
// order. While focused, every team whose members changed plays its positions again.
class TeamSelectControl final : public MultiUserGrid {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TeamSelectControl", parent MultiUserGrid
    static constexpr uint32_t kTag = qevo::qeFourCC("TSCN");
    explicit TeamSelectControl(qevo::QeUIOwner* owner) : MultiUserGrid(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The grid's properties; 22 without the game's player system.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // The grid's signals, then "first_initialise", "activate" and "deactivate".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void setPlayers(game::PlayerSystem* given) { players = given; }
    // Each position node of `team` shows the player there.
    void showTeam(uint32_t team);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void showTeams();
    game::PlayerSystem* players = nullptr; // the game's; not owned
};

class UIMarshalTeamSelectGrid final : public QuadrantListSource {
public:
    static constexpr const char* kName = "UIMarshalTeamSelectGrid";
    // 22 without the game module.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setServices(const TeamSelectServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override; // the number of teams
    // The current quadrant's player's team; false without that player or a team. Moves no one.
    bool getIndex(qevo::QeUIDataBinding& binding, uint32_t* row) override;
    // The current quadrant's local player joins `index`, behind the humans already there.
    void onSelectionChanged(qevo::QeUIDataBinding& binding, int32_t index) override;
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    game::Player* localPlayerOfQuadrant() const;
    game::Player* portraitPlayer(const game::PlayerGroups& groups, const TeamSelectField& at) const;
    void localised(const char* key, qevo::QeUIString& out) const;

    TeamSelectServices services;
};

class TeamSizeDecision final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TeamSizeDecision"
    static constexpr uint32_t kTag = qevo::qeFourCC("TSDE");
    static constexpr uint32_t kQueryDelay = 2; // updates
    explicit TeamSizeDecision(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module; the active flag and the countdown are cleared.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate", "deactivate", "team_select_initialise", "query" and "delayed_query".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // While active: a delayed report when its countdown runs out, then "team_size_changed" for a
    // mode that differs from the last one seen.
    void update(float frameTime) override;
    void configure(const TeamSelectServices& given);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    game::PlayerGroups* groups() const;
    uint32_t currentMode() const;
    void initialiseTeams();
    void report();

    TeamSelectServices services;
    uint32_t lastMode = 0;
    uint32_t queryCountdown = 0;
    bool active = false;
};

struct ManagerData;

// What the lobby decisions read; each null while absent.
struct LobbyDecisionServices {
    const ManagerData* data = nullptr;               // its holding-pen debug flag
    bool hasNetwork = false; // the network system is up
    const network::LobbySession* (*lobby)(void* context) = nullptr; // the lobby session; null none
    void* lobbyContext = nullptr;
};
// The game's: the UI manager's record and the network system's lobby session.
LobbyDecisionServices gameLobbyDecisionServices();

// Whether a player joining the lobby watches ("spectator") or races ("player"), decided once per
// "activate" when every member of the session has a complete slot.
class SpectatorDecision final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SpectatorDecision"
    static constexpr uint32_t kTag = qevo::qeFourCC("SPDE");
    explicit SpectatorDecision(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module; nothing pending.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void configure(const LobbyDecisionServices& given);
    bool isPending() const { return pending; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void decide();

    LobbyDecisionServices services;
    bool pending = false;
};

// Whether the player is in a platform party. The stand-in platform has no parties, so the
// answer is always no.
class PartyDecision final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PartyDecision"
    static constexpr uint32_t kTag = qevo::qeFourCC("PRTY");
    explicit PartyDecision(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate", "deactivate"; "query" answers "in_party" or "not_in_party" with a network system.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // While active: "updated" when the answer changes.
    void update(float frameTime) override;
    void configure(const LobbyDecisionServices& given) { services = given; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    bool inParty() const { return false; }

    LobbyDecisionServices services;
    bool active = false;
    bool lastInParty = false;
};

} // namespace ui
