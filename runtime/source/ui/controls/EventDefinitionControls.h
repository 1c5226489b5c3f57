// The race set-up's controls: "DefineEventControl" rebuilds the definition's lists as a screen
// opens (laps or points by race mode) and commits the definition as the lead's one custom event;
// "CustomOrPreset" answers which kind of championship the screen shows; "GameModeButton" makes a
// game mode current; "GameModeDecision" and "RaceModeDecision" tell the flow the game mode and
// race mode it branches on; "RaceModifierControl" chooses up to three race modifiers;
// "DefineEventMarshal" and "UIMarshalRaceModifier" name the number list and the modifiers.
// The definition itself is the UI manager's (ManagerData::eventDefinition). Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class CustomChampionship;
class EventDefinitionOptions;
class PlayerSystem;
struct PointLimits;
template <class List>
struct EventOption;
class EventTextList;
} // namespace game

namespace ui {

struct ManagerData;

// What the network and the players tell the game-mode decision.
struct GameModeFacts {
    int32_t sessionStatus = -1;  // the current session's state; -1 without a current session
    int32_t networkRole = 2;     // 0 host, 1 client, 2 no session
    bool signInChanged = false;  // a sign-in change waits
    uint32_t inviteState = 0;    // the invite handler's; 3 an invite was accepted
    char modeName[17] = {};      // the current game mode's short name; empty for none
};
// The signal the decision answers: "signin_state_changed", "invite_accepted",
// "event_abandoned" (the session went, or an online game was quit) or the mode's own name.
const char* gameModeAnswer(const GameModeFacts& facts, bool quitFlag);
// "race" ... "time_trial" for race modes 0-8; "unknown_race_mode" otherwise (-1: no event).
const char* raceModeAnswer(int32_t raceMode);

// What the set-up controls reach of the game; each null while absent.
struct EventDefinitionServices {
    ManagerData* data = nullptr;           // the definition, the championship type, "champ_lookup", the quit flag
    game::PlayerSystem* players = nullptr; // the lead, its custom championship and career
    game::EventOption<game::EventTextList>* tracks = nullptr;    // the event structure's track list
    game::EventOption<game::EventTextList>* raceModes = nullptr; // its race-mode list
    int32_t* kartClass = nullptr;          // the game-wide kart class
    void* context = nullptr;
    // The default lap count of the named track; false when the collection has no such track.
    bool (*trackLaps)(void* context, const char* track, int32_t* laps) = nullptr;
    void (*rebuildRaceModes)(void* context) = nullptr; // the race-mode lists for the lead's unlocks
    // A points mode's limits; false when the mode has none of its values.
    bool (*pointLimits)(int32_t raceMode, game::PointLimits* out) = nullptr;
    // Makes the game mode of that short name current; an unknown name changes nothing.
    void (*selectGameMode)(void* context, const char* name) = nullptr;
    void (*gameModeFacts)(void* context, GameModeFacts* out) = nullptr;
    int32_t (*currentRaceMode)(void* context) = nullptr; // the current event's; -1 without one
    game::CustomChampionship* (*leadChampionship)(void* context) = nullptr; // null without a lead
};
// The game module's: 22 without the game module.
qevo::QEerrno findEventDefinitionServices(EventDefinitionServices* out);

class DefineEventControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DefineEventControl"
    static constexpr uint32_t kTag = qevo::qeFourCC("DECL");
    explicit DefineEventControl(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "reset" (race mode 0, then a refresh), "refresh" (answers "enable_laps" or "disable_laps")
    // and "commit".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const EventDefinitionServices& given) { services = given; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    game::EventDefinitionOptions* options() const;
    const char* selectedTrack() const; // null without a track list or an empty one
    int32_t selectedRaceMode() const;
    void reset();
    void refresh();
    void buildNumbers(int32_t raceMode, int32_t laps);
    void commit();

    EventDefinitionServices services;
};

class CustomOrPreset final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CustomOrPreset"
    static constexpr uint32_t kTag = qevo::qeFourCC("CORP");
    explicit CustomOrPreset(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "custom" and "preset" set the unlock panel's value; "reset" and "query" (flag "first_time")
    // work on the selection bound to the control: custom (0) or preset (1).
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const EventDefinitionServices& given) { services = given; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void query(uint32_t type, bool firstTime);

    EventDefinitionServices services;
};

class GameModeButton final : public qevo::QeUIButton {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameModeButton", parent UIButton
    static constexpr uint32_t kTag = qevo::qeFourCC("GMBT");
    static constexpr uint32_t kNameBytes = 16;
    explicit GameModeButton(qevo::QeUIOwner* owner) : QeUIButton(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The button's properties, then "game_mode"; 22 without the game module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    bool press(uint32_t playersMask) override;
    // "set_game_mode" does what a press does, then answers "pressed".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const EventDefinitionServices& given) { services = given; }
    void setGameMode(const char* name); // cut to 16 characters
    const char* getGameMode() const { return gameMode; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void chooseGameMode();

    EventDefinitionServices services;
    char gameMode[kNameBytes + 1] = {};
};

class GameModeDecision final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameModeDecision"
    static constexpr uint32_t kTag = qevo::qeFourCC("GMDE");
    explicit GameModeDecision(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate" answers gameModeAnswer's signal; "clear_quit_flag" clears the quit flag.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const EventDefinitionServices& given) { services = given; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    EventDefinitionServices services;
};

class RaceModeDecision final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceModeDecision"
    static constexpr uint32_t kTag = qevo::qeFourCC("RMDE");
    explicit RaceModeDecision(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate" answers raceModeAnswer's signal for the current event.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const EventDefinitionServices& given) { services = given; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    EventDefinitionServices services;
};

class RaceModifierControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceModifierControl"
    static constexpr uint32_t kTag = qevo::qeFourCC("URMC");
    explicit RaceModifierControl(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "toggle": the highlighted modifier is chosen ("added"), let go ("removed") or, with three
    // chosen, refused ("invalid_action").
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const EventDefinitionServices& given) { services = given; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    EventDefinitionServices services;
};

// "laps_or_points": "lng_raceoption_points" for the points modes, else "lng_raceoption_laps".
class DefineEventMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "DefineEventMarshal";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const EventDefinitionServices& given) { services = given; }
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    EventDefinitionServices services;
};

// Three rows over the modifier selection: "description" and "current" name the highlighted
// modifier, any other picture field the modifier chosen at the row; "icons" shows on chosen rows.
class UIMarshalRaceModifier final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshalRaceModifier";
    static constexpr uint32_t kRows = 3;
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const EventDefinitionServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding&) override { return kRows; }
    bool setIndex(qevo::QeUIDataBinding& binding, uint32_t row) override; // the row being read
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    const game::EventDefinitionOptions* options() const;

    EventDefinitionServices services;
    uint32_t row = 0;
};

} // namespace ui
