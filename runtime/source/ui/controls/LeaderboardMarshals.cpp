// The leaderboard marshals. Row texts are written into a caller's buffer and copied into the UI
// string once, so a page of rows makes no formatting allocations of its own.
#include "ui/controls/LeaderboardMarshals.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/net_session/QeOnlineUserId.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/BannerDatabaseEntries.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "engine/systems/presence/QePresenceModule.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/network/LeaderboardManager.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/LeaderboardPages.h"
#include "databases/TrackDatabaseEntry.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "kart/values/KartLabels.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>

namespace ui {

using qevo::qeUIHashName;

namespace {

// A field reaches the marshals as a number and is compared with these hashes, worked out at
// compile time. Changing a string here changes its hash, so a request made under the old name no
// longer matches any branch.
constexpr uint32_t kRank = qeUIHashName("rank");
constexpr uint32_t kPlayerName = qeUIHashName("player_name");
constexpr uint32_t kSlogan = qeUIHashName("slogan");
constexpr uint32_t kLapTime = qeUIHashName("lap_time");
constexpr uint32_t kPlayerId = qeUIHashName("player_id");
constexpr uint32_t kCcClass = qeUIHashName("cc_class");
constexpr uint32_t kDriver = qeUIHashName("driver");
constexpr uint32_t kBanner = qeUIHashName("banner");
constexpr uint32_t kScreenLabel = qeUIHashName("screen_label");
constexpr uint32_t kButtonLabel = qeUIHashName("button_label");
constexpr const char* kNoLapTime = "--:--.--";
constexpr const char* kFriendsLabel = "lng_leaderboardscreen_friends";
constexpr const char* kGlobalLabel = "lng_leaderboardscreen_global";
constexpr uint32_t kTextBytes = 160; // a name of 128 characters and its end fit

// Entry sets both the table looked up and the type the result is cast to, so the two can't
// disagree. Callers must handle null, which is the answer without a store and for a row that
// carries the no-index marker.
template <class Entry>
const Entry* entryAt(const game::DatabaseStore* store, uint8_t index)
{
    if (store == nullptr || index == network::kLeaderboardNoIndex)
        return nullptr;
    return static_cast<const Entry*>(store->getAt(&Entry::typeInfo, index));
}

bool copyText(const char* text, char* out, uint32_t capacity)
{
    // The text goes in as an argument, not as the format, so a percent sign in a player's name is
    // copied as it stands. Longer text is cut to capacity - 1 characters and still terminated.
    std::snprintf(out, capacity, "%s", text);
    // The constant true lets callers chain the copy behind a condition with && and return the
    // result directly.
    return true;
}

} // namespace

// Fills the sources in steps and returns what it has at the first gap. Without a primary user the
// store is still set, so slogans and pictures resolve, while the user id stays 0 and the local
// index -1, which leaves "player_id" blank.
LeaderboardRowSources gameLeaderboardRowSources()
{
    LeaderboardRowSources sources;
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return sources;
    const game::DatabasesSystem* databases = game->getDatabases();
    sources.store = databases != nullptr ? databases->getStore() : nullptr;
    auto* presence = static_cast<qevo::QePresenceModule*>(game->getPresenceModule());
    qevo::QeLocalUsers* users = presence != nullptr ? presence->getLocalUsers() : nullptr;
    const qevo::QeLocalUser* primary = users != nullptr ? users->getPrimaryUser() : nullptr;
    if (primary == nullptr)
        return sources;
    qevo::QeOnlineUserId id;
    primary->getUserId(id);
    sources.primaryUserId = id.getValue();
    game::PlayerSystem* players = game->getPlayerSystem();
    // The platform's user index and the player's local index are separate numbers, so the player
    // is looked up by the first to obtain the second.
    const game::Player* player = players != nullptr ? players->findPlayerByLocalUser(int32_t(primary->index)) : nullptr;
    sources.primaryLocalIndex = player != nullptr ? player->getLocalIndex() : -1;
    return sources;
}

bool leaderboardRowText(const LeaderboardRowSources& sources, const network::LeaderboardRow* row, uint32_t field,
                        char* out, uint32_t capacity)
{
    // For a field other than the lap time the && stops before the copy, so the caller's buffer is
    // not written.
    if (row == nullptr)
        return field == kLapTime && copyText(kNoLapTime, out, capacity);
    if (field == kRank) {
        // Rank 0 is shown as blank text rather than as a number. It still counts as handled, so
        // the result is true.
        if (row->rank == 0)
            return copyText("", out, capacity);
        // Right-aligned to six characters so ranks line up: 42 becomes four spaces and "42". A
        // number with more than six digits widens the text instead of being cut.
        std::snprintf(out, capacity, "%6d", int(row->rank));
        return true;
    }
    if (field == kPlayerName)
        return copyText(row->name, out, capacity);
    if (field == kLapTime)
        return copyText(row->timeText, out, capacity);
    if (field == kCcClass)
        return copyText(game::kartClassLabel(row->kartClass), out, capacity);
    if (field == kSlogan) {
        const auto* slogan = entryAt<game::SlogansDatabaseEntry>(sources.store, row->slogan);
        return slogan != nullptr && copyText(slogan->text, out, capacity);
    }
    if (field == kPlayerId) {
        // The test for a zero primary id is needed because a row whose own user id is 0 would
        // otherwise match when there is no primary user. A row that isn't the user's own gives
        // blank text and true.
        if (sources.primaryUserId == 0 || row->userId != sources.primaryUserId || sources.primaryLocalIndex < 0)
            return copyText("", out, capacity);
        // The label counts from one while the index counts from zero: local index 0 gives
        // "lng_player1".
        std::snprintf(out, capacity, "lng_player%i", int(sources.primaryLocalIndex) + 1);
        return true;
    }
    return false;
}

uint32_t leaderboardRowPicture(const LeaderboardRowSources& sources, const network::LeaderboardRow* row, uint32_t field)
{
    // The prefix "DriverPortraits." takes 16 characters and the terminator one, so a driver name
    // of up to 79 characters fits whole. The hash is taken over what is in this buffer.
    char name[96];
    if (field == kDriver) {
        // No row and an unknown driver differ: the first shows the avatar picture, the second the
        // hash of the empty name.
        if (row == nullptr)
            return qeUIHashName("DriverPortraits.Avatar");
        const auto* driver = entryAt<game::DriverInfoDatabaseEntry>(sources.store, row->driver);
        if (driver == nullptr)
            return qeUIHashName("");
        std::snprintf(name, sizeof(name), "DriverPortraits.%s", driver->getName());
        return qeUIHashName(name);
    }
    if (field == kBanner && row != nullptr) {
        const auto* banner = entryAt<game::BannerPicutreDatabaseEntry>(sources.store, row->banner);
        // The banner's own texture name wins; a null or empty one falls back to the entry's name.
        // An unknown banner drops through to the empty hash below.
        if (banner != nullptr)
            return qeUIHashName(banner->texture != nullptr && banner->texture[0] != '\0' ? banner->texture
                                                                                          : banner->getName());
    }
    return qeUIHashName("");
}

// The two fields take opposite labels: in the friends view the screen label says friends and the
// button says global, and the other way round in the global view.
const char* leaderboardFriendViewLabel(bool friendView, uint32_t field)
{
    if (field == kScreenLabel)
        return friendView ? kFriendsLabel : kGlobalLabel;
    if (field == kButtonLabel)
        return friendView ? kGlobalLabel : kFriendsLabel;
    return nullptr;
}

// ---- the page's rows

uint32_t LeaderboardRowSelection::count() const
{
    // Caps the view's row count at kMaxRows. rowAt relies on this, so a larger count can't lead it
    // past that limit.
    return view.rowCount < game::LeaderboardPageView::kMaxRows ? view.rowCount : game::LeaderboardPageView::kMaxRows;
}

const network::LeaderboardRow* LeaderboardRowSelection::rowAt(uint32_t index) const
{
    return index < count() ? view.rows[index] : nullptr;
}

const network::LeaderboardRow* UIMarshalLeaderboardResults::currentRow(qevo::QeUIDataBinding& binding) const
{
    // The cast holds only while the binding refers to a LeaderboardRowSelection; a binding without
    // a value gives no row, which the text and picture functions accept.
    const auto* rows = static_cast<const LeaderboardRowSelection*>(binding.value(sizeof(LeaderboardRowSelection)));
    return rows != nullptr ? rows->rowAt(rows->currentRow) : nullptr;
}

void UIMarshalLeaderboardResults::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // Cleared first because leaderboardRowText may return false without writing; the previous
    // row's text would otherwise remain.
    out.assign("");
    char text[kTextBytes];
    if (leaderboardRowText(rowSources(), currentRow(binding), field, text, sizeof(text)))
        out.assign(text);
}

void UIMarshalLeaderboardResults::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    *out = leaderboardRowPicture(rowSources(), currentRow(binding), field);
}

qevo::QEerrno UIMarshalLeaderboardResults::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalLeaderboardResults>(module, kName, made);
}

// ---- the class and view labels

void UIMarshalLeaderboardCCClassSelect::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t)
{
    const auto* kartClass = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    // Without a bound value the string is left as the caller passed it, unlike the row texts,
    // which are cleared first.
    if (kartClass != nullptr)
        out.assign(game::kartClassLabel(*kartClass));
}

qevo::QEerrno UIMarshalLeaderboardCCClassSelect::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalLeaderboardCCClassSelect>(module, kName, made);
}

void UIMarshalLeaderboardFriendViewToggle::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // Any nonzero byte counts as the friends view. A missing value and an unknown field both end
    // in a null label, which leaves the string alone.
    const auto* friendView = static_cast<const uint8_t*>(binding.value(sizeof(uint8_t)));
    const char* label = friendView != nullptr ? leaderboardFriendViewLabel(*friendView != 0, field) : nullptr;
    if (label != nullptr)
        out.assign(label);
}

qevo::QEerrno UIMarshalLeaderboardFriendViewToggle::registerClass(qevo::QeUIModule& module,
                                                                  qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalLeaderboardFriendViewToggle>(module, kName, made);
}

// ---- the track toggle

qevo::QEerrno UIMarshalLeaderboardTrack::configure(const qevo::QeUIPropertySet& settings)
{
    // Set before the base class reads the settings, so that a value given there can still replace
    // it. The other way round, this default would overwrite the layout's choice.
    wrapping = true;
    OptionToggleSource::configure(settings);
    game::GameModule* game = game::GameModule::getInstance();
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    // Leaves before setSources, so a marshal that never had its sources set keeps null data and
    // reports no items.
    if (manager == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    const game::DatabasesSystem* databases = game->getDatabases();
    // Only the addresses are kept, so the manager's record and the store must outlive their use
    // here. Later changes to the track list show without configuring again.
    setSources(&manager->getData(), databases != nullptr ? databases->getStore() : nullptr);
    return qevo::QE_OK;
}

void UIMarshalLeaderboardTrack::setSources(const ManagerData* givenData, const game::DatabaseStore* givenStore)
{
    data = givenData;
    store = givenStore;
}

uint32_t UIMarshalLeaderboardTrack::getItemCount(qevo::QeUIDataBinding&)
{
    if (data == nullptr)
        return 0;
    // Capped at kMaxTracks, since getText uses this count as the bound for indexing the track
    // list.
    return data->trackEntries.count < TrackIndexList::kMaxTracks ? data->trackEntries.count : TrackIndexList::kMaxTracks;
}

void UIMarshalLeaderboardTrack::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t)
{
    const auto* place = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    // The count is 0 without data, so this test also guards the use of data below. The sign is
    // checked before the conversion to unsigned.
    if (place == nullptr || *place < 0 || uint32_t(*place) >= getItemCount(binding))
        return;
    // The bound value is a place in the playable list, not a track index: with indices 4, 7, 9,
    // place 2 gives collection index 9.
    const int32_t index = data->trackEntries.indices[*place];
    // A negative index skips the lookup, as its unsigned form would be a huge number, and ends in
    // the error text like a missing store.
    const auto* track = store != nullptr && index >= 0 ? static_cast<const game::TrackDatabaseEntry*>(store->getAt(
                                                             &game::TrackDatabaseEntry::typeInfo, uint32_t(index)))
                                                       : nullptr;
    // The error text needs at most 43 characters even with the longest index; a track name is cut
    // at 63.
    char text[64];
    if (track != nullptr)
        std::snprintf(text, sizeof(text), "%s", track->getTrackName());
    else
        std::snprintf(text, sizeof(text), "Error - No track at this index[%d]", int(index));
    out.assign(text);
}

qevo::QEerrno UIMarshalLeaderboardTrack::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalLeaderboardTrack>(module, kName, made);
}

} // namespace ui
