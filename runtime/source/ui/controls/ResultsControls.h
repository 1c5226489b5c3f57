// The post-race results screen. "UIResultsControl" builds the rows of each stage (race results,
// standings or team results, team standings) from the race's result lists, publishes them as
// "score_results" with the team order as "team_rankings", counts the race points into the
// championship totals and tells where "proceed" leads. "UIResultsTeamPill" plays the colour of
// the team ranked at its place; "UIResultsMarshal" gives each row's texts and pictures. Update
// thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "architecture/high_level/ui/animation/QeUIXAnimNode.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/event_structure/ResultsCounting.h"
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
struct RaceResultLists;
}

namespace ui {

// What the screen knows of the race and the event besides the lists.
struct ResultsFacts {
    game::ResultsSetting setting;
    uint32_t teamMode = 0;   // 0 none, 1-4: 2, 3, 4 or 6 teams
    bool firstEvent = false; // the championship's current event is its first
    bool client = false;     // a client of an online game
    bool newUnlocks = false; // a championship, accessory pack or banner pack was unlocked
};

// One player as a row shows it. The pointed-to texts are the game's content.
struct ResultsPlayer {
    static constexpr uint32_t kNameBytes = 257; // 256 characters and the end
    bool human = false;            // local or remote
    int32_t localIndex = -1;       // -1: not a local player
    char name[kNameBytes] = {};    // the display name
    const char* slogan = nullptr;  // humans: the profile's slogan; computers: the kart's text key
    const char* driver = nullptr;  // the driver record's name; null when unset
    const char* banner = nullptr;  // humans: the profile's banner picture; computers: the kart reference
    bool usesGamerPicture = false; // a local player shown by its gamer picture
    int32_t gamerPicture = -1;     // its picture slot once ready; -1 not yet
};

// What the control and the marshal reach of the game; a missing hook answers "nothing".
struct ResultsScreenServices {
    void* context = nullptr;
    // False without a race manager.
    bool (*facts)(void* context, ResultsFacts* out) = nullptr;
    void (*results)(void* context, game::RaceResultLists* out) = nullptr;
    // False for an id of 12 or above or an empty slot.
    bool (*player)(void* context, int32_t playerId, ResultsPlayer* out) = nullptr;
    void (*restartChampionship)(void* context) = nullptr;
    // The localised text of a key; null when the string table has none.
    const char* (*localise)(void* context, const char* key) = nullptr;
};
// The game module's: 22 without the game module.
qevo::QEerrno findResultsScreenServices(ResultsScreenServices* out);

// The stage's rows as the list reads them.
class ResultsRowSelection final : public qevo::QeSelection {
public:
    explicit ResultsRowSelection(const game::ResultsStage& stage) : stage(stage) {}
    uint32_t count() const override { return stage.rowCount; }
    const void* getCurrent() const override { return rowAt(getIndex()); }
    const game::ScoreResultRow* rowAt(uint32_t index) const { return index < stage.rowCount ? &stage.rows[index] : nullptr; }

private:
    const game::ResultsStage& stage;
};

// "team_rankings": the team ids in the order their rows were built.
struct ResultsTeamRankings {
    int32_t ids[game::ResultsStage::kMaxTeams] = {};
    uint32_t count = 0;
};

// The text of `field` ("player_id", "position", "player_name", "player_slogan", "race_time",
// "race_points", "champ_points") of `row`, shown at list row `displayRow`, into `out`; false,
// out untouched, for another field. Numbers are the values truncated.
bool resultsRowText(const ResultsScreenServices& services, const ResultsFacts& facts, const game::ScoreResultRow& row,
                    uint32_t displayRow, uint32_t field, char* out, uint32_t capacity);
// "driver" and "player_banner" of `row`: the hash of the picture's name, of "" when none applies.
uint32_t resultsRowPicture(const ResultsScreenServices& services, const game::ScoreResultRow& row, uint32_t field);

class ResultsControl final : public qevo::QeUIList {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ResultsControl", short "UIResultsControl"
    static constexpr uint32_t kTag = qevo::qeFourCC("RESC");
    static constexpr const char* kRowsName = "score_results";
    static constexpr const char* kRankingsName = "team_rankings";
    static constexpr float kDefaultCountRate = 7.0f;  // points per second
    static constexpr float kDefaultCountDelay = 1.5f; // s
    explicit ResultsControl(qevo::QeUIOwner* owner) : QeUIList(owner), selection(stage) {}
    ~ResultsControl() override; // both names withdrawn, the console command with the last control
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The list's properties, then "count_rate" and "count_delay"; 22 without the game module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // The list's own update, then the delay and the points count.
    void update(float frameTime) override;
    // "start", "start_stage_2", "start_stage_3", "proceed", "query_unlocks", "restart_champ".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // Publishes the rows and the rankings and takes the services.
    void configure(const ResultsScreenServices& services);
    // What the "prunlocks_show" console command does.
    void showUnlocks();
    const game::ResultsStage& getStage() const { return stage; }
    int32_t getStageNumber() const { return counter.stage; }
    bool isCounting() const { return counter.isCounting(); }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void setupStage(int32_t number, const qevo::QeUIPin& pin, uint32_t sourceSignal);
    void markLocalPlayerRows(const qevo::QeUIPin& pin, uint32_t sourceSignal);
    void proceed();
    bool readFacts(ResultsFacts* out) const;

    ResultsScreenServices services;
    game::ResultsStage stage;
    ResultsRowSelection selection;
    ResultsTeamRankings rankings;
    game::ResultsCounter counter;
    bool rowsPublished = false;
    bool rankingsPublished = false;
};

class ResultsTeamPill final : public qevo::QeUIXAnimNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ResultsTeamPill", short "UIResultsTeamPill"
    static constexpr uint32_t kTag = qevo::qeFourCC("RTPC");
    explicit ResultsTeamPill(qevo::QeUIOwner* owner) : QeUIXAnimNode(owner) {}
    ~ResultsTeamPill() override; // the rankings' binding let go
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The XAnim node's properties, then "context" ("pill_1" to "pill_6"); 22 without the UI module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "refresh": the colour sequence of the team ranked at the pill's place, when the rankings
    // hold the mode's team count.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void setPlace(uint32_t place) { this->place = place; } // 1-6; 0 none
    void setTeamMode(uint32_t (*teamMode)(void* context), void* context)
    {
        readTeamMode = teamMode;
        teamModeContext = context;
    }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void refresh();

    uint32_t (*readTeamMode)(void* context) = nullptr;
    void* teamModeContext = nullptr;
    qevo::QeUIDataBinding* rankings = nullptr; // one reference held
    uint32_t place = 0;
};

// Bound to "score_results": a paged list whose rows give the fields of resultsRowText and
// resultsRowPicture.
class UIResultsMarshal final : public PagedListSource {
public:
    static constexpr const char* kName = "UIResultsMarshal";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setServices(const ResultsScreenServices& given) { services = given; }
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    const game::ScoreResultRow* currentRow(qevo::QeUIDataBinding& binding, uint32_t* displayRow) const;
    ResultsScreenServices services;
};

} // namespace ui
