// The leaderboard screen's marshals: the rows of the loaded page ("UIMarshalLeaderboardResults",
// a paged list over "lb_results"), the kart class label and the friends-view labels. A row's
// indices are checked against the content before use: an index outside its table shows nothing.
// Update thread.
#pragma once
#include "ui/controls/DataSourceFamilies.h"

#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class DatabaseStore;
struct LeaderboardPageView;
} // namespace game
namespace network {
struct LeaderboardRow;
}

namespace ui {

// What a row's texts and pictures name beyond the row.
struct LeaderboardRowSources {
    const game::DatabaseStore* store = nullptr; // drivers, slogans, banner pictures; null none
    uint64_t primaryUserId = 0;                 // 0: no primary user
    int32_t primaryLocalIndex = -1;             // the primary user's local player; -1 none
};
// The game's: the databases' store, the platform's primary user and its local player.
LeaderboardRowSources gameLeaderboardRowSources();

// "rank", "player_name", "slogan", "lap_time", "player_id" and "cc_class" of `row` (null: no
// current row, when only "lap_time" gives "--:--.--"); false, out untouched, for another field
// or no text.
bool leaderboardRowText(const LeaderboardRowSources& sources, const network::LeaderboardRow* row, uint32_t field,
                        char* out, uint32_t capacity);
// "driver" ("DriverPortraits.<driver>", "DriverPortraits.Avatar" without a row) and "banner";
// the hash of "" for anything else.
uint32_t leaderboardRowPicture(const LeaderboardRowSources& sources, const network::LeaderboardRow* row,
                               uint32_t field);
// "screen_label" and "button_label" of the friends-view toggle; null for another field.
const char* leaderboardFriendViewLabel(bool friendView, uint32_t field);

// The loaded page published as "lb_results": the selection over the view's rows.
class LeaderboardRowSelection final : public qevo::QeSelection {
public:
    explicit LeaderboardRowSelection(const game::LeaderboardPageView& view) : view(view) {}
    uint32_t count() const override;
    const void* getCurrent() const override { return rowAt(getIndex()); }
    const network::LeaderboardRow* rowAt(uint32_t index) const; // null past the rows
    const game::LeaderboardPageView& getView() const { return view; }

private:
    const game::LeaderboardPageView& view;
};

class UIMarshalLeaderboardResults final : public PagedListSource {
public:
    static constexpr const char* kName = "UIMarshalLeaderboardResults";
    void setSources(const LeaderboardRowSources& given) { sources = given; hasSources = true; }
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    const network::LeaderboardRow* currentRow(qevo::QeUIDataBinding& binding) const;
    LeaderboardRowSources rowSources() const { return hasSources ? sources : gameLeaderboardRowSources(); }
    LeaderboardRowSources sources;
    bool hasSources = false;
};

// Bound to a 32-bit kart class: its label, the first class's for a value outside 0-2.
class UIMarshalLeaderboardCCClassSelect final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshalLeaderboardCCClassSelect";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

// Bound to the one-byte friends-view flag.
class UIMarshalLeaderboardFriendViewToggle final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshalLeaderboardFriendViewToggle";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

struct ManagerData;

// Bound to an index into the UI manager's playable tracks: the track's name.
class UIMarshalLeaderboardTrack final : public OptionToggleSource {
public:
    static constexpr const char* kName = "UIMarshalLeaderboardTrack";
    UIMarshalLeaderboardTrack() { wrapping = true; }
    // Wrapping unless the layout says otherwise; 22 without the UI manager's record.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setSources(const ManagerData* data, const game::DatabaseStore* store);
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    // The name of the track at the bound place; "Error - No track at this index[%d]" when the
    // collection lacks it; nothing outside the list.
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    const ManagerData* data = nullptr;
    const game::DatabaseStore* store = nullptr;
};

} // namespace ui
