// The leaderboard controls. "LBFetchEntry" reads, before a time trial, the leaderboard rows
// around the lead player's own best for the current event's track and kart class, behind the
// read popup, and answers "completed" or "error". "LBPopulate" asks for the leaderboard screen's
// pages and answers with the page's signals; it keeps the loaded page, published as
// "lb_results". Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/race/LeaderboardPages.h"
#include "ui/controls/LeaderboardMarshals.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}
namespace game {
class PlayerSystem;
class RaceSessionState;
class TimeTrialFetch;
class TrackDatabaseEntry;
} // namespace game

namespace ui {

class PopupManager;

// The current event's track: its entry and its place in the track collection.
struct EventTrack {
    const game::TrackDatabaseEntry* entry = nullptr;
    int32_t index = -1;
};

// What the fetch control reaches of the game; each null while absent.
struct LeaderboardFetchServices {
    game::RaceSessionState* session = nullptr; // the net race coordinator's
    game::TimeTrialFetch* fetch = nullptr;     // the online-service manager's
    game::PlayerSystem* players = nullptr;     // whose lead player is read for
    PopupManager* popups = nullptr;
    // The current event's track; false without one.
    bool (*eventTrack)(void* context, EventTrack* out) = nullptr;
    void* eventTrackContext = nullptr;
    int (*kartClass)() = nullptr; // the race's kart class, 0-2
};
// The game module's: 22 without the game module.
qevo::QEerrno findLeaderboardFetchServices(LeaderboardFetchServices* out);

enum LeaderboardPopup : int32_t { kPopupLeaderboardReadRequest = 62 };

class LeaderboardFetchEntry final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "LeaderboardFetchEntry", short "LBFetchEntry"
    static constexpr uint32_t kTag = qevo::qeFourCC("LBFE");
    enum Step : uint32_t { kStepStart = 0, kStepRunning = 1, kStepDone = 2 };
    explicit LeaderboardFetchEntry(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~LeaderboardFetchEntry() override; // the read popup goes with it
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate_online" (online only for a lead user who is) and "activate_offline".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // While active: starts the fetch, steps it until it is idle or done, then ends.
    void update(float frameTime) override;
    void configure(const LeaderboardFetchServices& services);
    bool isActive() const { return active; }
    uint32_t getStep() const { return step; }
    bool hasReadPopup() const { return readPopup != 0; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void activate(bool wantOnline);
    void prepare();
    void startFetch();
    void stepFetch(float frameTime);
    void finish();
    void closeReadPopup();

    LeaderboardFetchServices services;
    uint32_t readPopup = 0; // the popup entry's handle; 0 none
    uint32_t step = kStepStart;
    bool active = false;
    bool online = false;
};

struct ManagerData;

// What the populate control reaches of the game; each null while absent.
struct LeaderboardPageServices {
    ManagerData* data = nullptr;               // the UI manager's record: the board chosen
    game::RaceSessionState* session = nullptr; // performs the downloads
    const game::DatabaseStore* store = nullptr; // the track collection
    game::PlayerSystem* players = nullptr;     // whose lead player reads offline
    bool (*eventTrack)(void* context, EventTrack* out) = nullptr;
    void* eventTrackContext = nullptr;
    int (*kartClass)() = nullptr;
};
// The game module's: 22 without the game module.
qevo::QEerrno findLeaderboardPageServices(LeaderboardPageServices* out);

class LeaderboardPopulateControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "LeaderboardPopulateControl", short "LBPopulate"
    static constexpr uint32_t kTag = qevo::qeFourCC("LBPO");
    static constexpr const char* kRowsName = "lb_results";
    explicit LeaderboardPopulateControl(qevo::QeUIOwner* owner);
    ~LeaderboardPopulateControl() override; // "lb_results" withdrawn when published
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module; publishes the page as "lb_results".
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // The page signals ("clear", "read_top", ... "cycle_cc"); nothing without the UI manager's
    // record, whose board choice the page follows and updates.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // A top read after an around-me read found no row, then a deferred read.
    void update(float frameTime) override;
    void configure(const LeaderboardPageServices& services);
    const game::LeaderboardPageView& getView() const { return view; }
    const LeaderboardRowSelection& getRows() const { return rows; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    static const game::TrackDatabaseEntry* trackAt(void* self, int32_t index);
    static int32_t leadUser(void* self);
    static uint32_t offlineBest(void* self, int32_t ccClass, int32_t track, network::LeaderboardRow* row);
    static bool currentEvent(void* self, int32_t* track, int32_t* ccClass);
    static void emitNamed(void* self, const char* signal);
    void takeChoice();
    void giveChoice();

    LeaderboardPageServices services;
    game::LeaderboardPageView view;
    game::LeaderboardPages pages;
    LeaderboardRowSelection rows;
    bool published = false;
};

// The leaderboard rows: a list over "lb_results" that moves its window as the pages load, asks
// for the next or previous page at its ends, and marks the user's own row.
class LeaderboardListControl final : public qevo::QeUIList {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "LeaderboardListControl", short "LBList"
    static constexpr uint32_t kTag = qevo::qeFourCC("LBLT");
    explicit LeaderboardListControl(qevo::QeUIOwner* owner) : QeUIList(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The list's properties; 22 without the game module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // The list's signals, then "show_top", "show_me", "show_forward", "show_backward", "hide_all".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // Nothing while a page is asked for; else the list's input, then the page requests at its
    // ends and "show_gamercard" on select.
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    void setRowSources(const LeaderboardRowSources& given) { sources = given; hasSources = true; }
    bool isWaiting() const { return waiting; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    enum class Show { top, me, forward, backward };
    const LeaderboardRowSelection* rows() const;
    game::LeaderboardListWindow window() const;
    void show(Show kind);
    void apply(const game::LeaderboardListWindow& moved);
    void refreshRows(bool hideAll);
    void markOwnRow();
    void sendToRow(uint32_t row, uint32_t signal);
    bool requestPage(bool forward);

    LeaderboardRowSources sources;
    int32_t rememberedFirstRank = 1;
    bool hasSources = false;
    bool waiting = false;
};

} // namespace ui
