// The career hub's small controls and labels: "CCClassPicker" chooses and reports the game-wide
// kart class, "CareerTeamToggle" switches team play for the local players, "TrophyTallyMarshal"
// counts the lead profile's medals, "CareerTeamLabelMarshal" names whether teams are on and
// "PodiumDecision" tells the flow which podium, if any, follows a race. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "ui/controls/DataSourceFamilies.h"
#include "ui/controls/GameControl.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class Player;
class PlayerSystem;
struct PodiumFacts;
} // namespace game

namespace ui {

struct ManagerData;

// What the career controls reach of the game; each null while absent.
struct CareerServices {
    int32_t* kartClass = nullptr;          // the facade's game-wide kart class
    game::PlayerSystem* players = nullptr; // local players, teams and the lead profile
    const ManagerData* data = nullptr;     // "champ_lookup"
    // What the podium choice reads of the race just run; false when there is no race to judge.
    bool (*podiumFacts)(void* context, game::PodiumFacts* out) = nullptr;
    void* podiumContext = nullptr;
    // Whether the championship may not start now (the lobby or the event structure blocks it),
    // and whether it holds no events; "UI.playLocked" from the configuration.
    bool (*championshipLocked)(void* context, bool* empty) = nullptr;
    // Whether the current mode has no championship to start, or it is locked (the lobby aside).
    bool (*structureLocked)(void* context) = nullptr;
    void* championshipContext = nullptr;
    // Whether the race world's files are still on their way, and whether the current game mode
    // has another event; both read with the championship context.
    bool (*eventFilesLoading)(void* context) = nullptr;
    bool (*hasNextEvent)(void* context) = nullptr;
    // Whether this machine left the online session's event (its session ended or was left);
    // the podium choice then raises the quit flag.
    bool (*sessionLeft)(void* context) = nullptr;
    bool* quitFlag = nullptr; // the UI manager's (ManagerData::sessionLost)
    bool playLocked = false;
    // The localised text of a key; null when the string table has none.
    const char* (*localise)(void* context, const char* key) = nullptr;
    void* localiseContext = nullptr;
};
// The game module's: 22 without the game module.
qevo::QEerrno findCareerServices(CareerServices* out);

class CCClassPicker final : public GameControl<CCClassPicker, qevo::QeUIControl, qevo::qeFourCC("CCCP")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CCClassPicker"
    using GameControl::GameControl;
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "1000_cc", "2000_cc", "3000_cc" choose classes 0-2; "query" answers "query_2000" for 1,
    // "query_3000" for 2 and "query_1000" for anything else (no choice yet included).
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const CareerServices& given) { services = given; }

private:
    CareerServices services;
};

class CareerTeamToggle final : public GameControl<CareerTeamToggle, qevo::QeUIControl, qevo::qeFourCC("GMCT")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CareerTeamToggle"
    using GameControl::GameControl;
    // 22 without the game module; then a refresh.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "toggle" switches teams off, or on sized for the local players; "refresh" shows the mode
    // ("TeamOff", "Two", "Three", "Four", "Six"), off with fewer than two local players.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const CareerServices& given) { services = given; }
    void refresh();

private:
    uint32_t localPlayers() const;
    void toggle();

    CareerServices services;
};

// The career hub's team button: its picture is "CareerTeam.Enabled" while it and its parent are
// enabled, else "CareerTeam.Disabled".
class CareerTeamTexture final : public GameControl<CareerTeamTexture, qevo::QeUIButton, qevo::qeFourCC("CTTC")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CareerTeamTexture", parent UIButton
    using GameControl::GameControl;
    bool getBoundObject(uint32_t* out) const override; // always answers
};

// Shows whether the current championship may start: "locked" (after "nav_down" when focused),
// "unlocked" or "unlocked_focused", each only when the state changes and once after every
// "activate".
class StartChampionshipButton final
    : public GameControl<StartChampionshipButton, qevo::QeUIButton, qevo::qeFourCC("SCBT")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "StartChampionshipButton", parent UIButton
    using GameControl::GameControl;
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate" shows the state again at the next update; "check_dlc_requirements" answers
    // "players_have_dlc", as every content pack counts as available.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void configure(const CareerServices& given) { services = given; }

private:
    void showState();

    CareerServices services;
    bool shownLocked = false;
    bool reevaluate = false;
};

// The career's start button: "press" gives "pressed" only when the current championship is
// there and unlocked; the base button never sees the signals.
class StartChampionshipCareerButton final
    : public GameControl<StartChampionshipCareerButton, qevo::QeUIButton, qevo::qeFourCC("CCBT")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "StartChampionshipCareerButton", parent UIButton
    using GameControl::GameControl;
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const CareerServices& given) { services = given; }

private:
    CareerServices services;
};

// "activate": "loading_failed" while the event's files are still loading, else "yes" when another
// event follows and the quit flag is clear, "no" otherwise.
class GoToNextEventDecision final
    : public GameControl<GoToNextEventDecision, qevo::QeUIControl, qevo::qeFourCC("GMNE")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GoToNextEventDecision"
    using GameControl::GameControl;
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const CareerServices& given) { services = given; }

private:
    CareerServices services;
};

class PodiumDecision final : public GameControl<PodiumDecision, qevo::QeUIControl, qevo::qeFourCC("PODE")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PodiumDecision"
    using GameControl::GameControl;
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate" chooses the podium; the choice goes out at the next update.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void configure(const CareerServices& given) { services = given; }

private:
    CareerServices services;
    const char* pending = nullptr; // the chosen signal; null none
};

// "current_champ_tally": "<n> / 3" for the medal of the championship at "champ_lookup" (3 gold,
// 2 silver, 1 bronze, 0 none); any other field "<n> / 90" with gold x 3 + silver x 2 + bronze of
// the lead profile's trophies.
void trophyTallyText(const game::Player* lead, int32_t championship, uint32_t field, char* out, uint32_t capacity);

class TrophyTallyMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "TrophyTallyMarshal";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const CareerServices& given) { services = given; }
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    CareerServices services;
};

// The trophy cabinet: row r shows the r-th championship that has a trophy of its own, with the
// lead career's medal ("Grey" for none); nothing without a lead profile.
uint32_t championshipMedalPicture(const game::Player* lead, uint32_t row);

class ChampionshiMedalMarshal final : public SingleSelectionListSource {
public:
    static constexpr const char* kName = "ChampionshiMedalMarshal";
    static constexpr uint32_t kRows = 8;
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const CareerServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding&) override { return kRows; }
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    CareerServices services;
};

// "<name>: {s:screen_title}<title>": the lead's display name (at most 32 characters) and the
// localised "lng_careerhub_title"; false (nothing) without a lead or a text for the key.
bool careerTitleText(const CareerServices& services, char* out, uint32_t capacity);

class CareerTitleLabelMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "CareerTitleLabelMarshal";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const CareerServices& given) { services = given; }
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    CareerServices services;
};

class CareerTeamLabelMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "CareerTeamLabelMarshal";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const CareerServices& given) { services = given; }
    // "lng_careerhub_teams_off" without teams, else "lng_careerhub_teams_on".
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    CareerServices services;
};

} // namespace ui
