// The badge marshal and the slogan and banner browser.
#include "ui/controls/BadgeMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/text/QeString.h"
#include "databases/BannerDatabaseEntries.h"
#include "databases/ChampionshipDatabaseEntry.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/CareerData.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/network/PlaylistManager.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "ui/controls/EventListMarshals.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>

namespace ui {

using qevo::qeUIHashName;

namespace {

// Names and texts are built in buffers of this size. snprintf cuts longer ones to 127 characters
// and the terminator.
constexpr uint32_t kTextBytes = 128;

// What an image field names.
enum BadgePicture : uint32_t {
    // Stands for a field that is not in the table; getObject then leaves its output as it was.
    kPictureNone,
    kPictureLocationList,
    // This one and the three structure pictures after it take their names from the current event
    // structure mode, so they have no name while no mode is running.
    kPictureLocation,
    kPictureStructureBadgeA,
    kPictureStructureBadgeB,
    kPictureStructureTrophy,
    // The chosen pictures follow the championship index in the UI manager's data, not the mode or
    // the bound selection.
    kPictureChosenBadgeA,
    kPictureChosenBadgeB,
    kPictureChosenTrophy,
    // The plain playlist pictures use the selection's currentRow, the Selected ones its index. A
    // and B end in the 'a' and 'b' versions of the same badge.
    kPicturePlaylistA,
    kPicturePlaylistB,
    kPicturePlaylistSelectedA,
    kPicturePlaylistSelectedB,
};

struct PictureField {
    uint32_t field;
    BadgePicture picture;
};

// Several fields may share one picture, as the upper and lower ribbons do. A new image field needs
// a row here, or getObject ignores it.
constexpr PictureField kPictureFields[] = {
    {qeUIHashName("location_list"), kPictureLocationList},
    {qeUIHashName("location"), kPictureLocation},
    {qeUIHashName("championship_list"), kPictureStructureBadgeA},
    {qeUIHashName("championship_list_playlist"), kPictureStructureBadgeA},
    {qeUIHashName("championship_list_ribbon_playlist"), kPictureStructureBadgeA},
    {qeUIHashName("championship_list_ribbon"), kPictureStructureBadgeB},
    {qeUIHashName("championship_list_ribbon_bottom"), kPictureStructureBadgeB},
    {qeUIHashName("championship_trophies_list"), kPictureStructureTrophy},
    {qeUIHashName("championship_screen"), kPictureChosenBadgeA},
    {qeUIHashName("championship_screen_ribbon"), kPictureChosenBadgeB},
    {qeUIHashName("championship_screen_ribbon_bottom"), kPictureChosenBadgeB},
    {qeUIHashName("championship_trophies_screen"), kPictureChosenTrophy},
    {qeUIHashName("playlist_marshal_list"), kPicturePlaylistA},
    {qeUIHashName("playlist_marshal_ribbon"), kPicturePlaylistB},
    {qeUIHashName("playlist_marshal_ribbon_bottom"), kPicturePlaylistB},
    {qeUIHashName("playlist_marshal_list2"), kPicturePlaylistSelectedA},
    {qeUIHashName("playlist_marshal_ribbon2"), kPicturePlaylistSelectedB},
    {qeUIHashName("playlist_marshal_ribbon2_bottom"), kPicturePlaylistSelectedB},
};

constexpr uint32_t kPlaylistNameTop = qeUIHashName("playlist_marshal_name_top");
constexpr uint32_t kPlaylistNameTop2 = qeUIHashName("playlist_marshal_name_top2");
constexpr uint32_t kPlaylistNameBottom = qeUIHashName("playlist_marshal_name_bottom");
constexpr uint32_t kPlaylistNameBottom2 = qeUIHashName("playlist_marshal_name_bottom2");
constexpr uint32_t kLocationName = qeUIHashName("location_name");
constexpr uint32_t kChampionshipNameTop = qeUIHashName("championship_name_top");
constexpr uint32_t kChampionshipNameBottom = qeUIHashName("championship_name_bottom");
// These five names are in kPictureFields as well: the same hash asks getObject for the image and
// adjustVisible for whether it is shown.
constexpr uint32_t kListPlaylistFlag = qeUIHashName("championship_list_playlist");
constexpr uint32_t kListRibbonBottomFlag = qeUIHashName("championship_list_ribbon_bottom");
constexpr uint32_t kScreenRibbonBottomFlag = qeUIHashName("championship_screen_ribbon_bottom");
constexpr uint32_t kPlaylistRibbonBottomFlag = qeUIHashName("playlist_marshal_ribbon_bottom");
constexpr uint32_t kPlaylistRibbon2BottomFlag = qeUIHashName("playlist_marshal_ribbon2_bottom");
constexpr uint32_t kPlaylistBadges = 10; // the playlist badges repeat every ten rows

constexpr uint32_t kSlogan = qeUIHashName("slogan");
constexpr uint32_t kBanner = qeUIHashName("banner");
constexpr uint32_t kBannerLight = qeUIHashName("banner_light");

// A linear search by hash, which is enough for a table this short.
BadgePicture pictureOf(uint32_t field)
{
    for (const PictureField& entry : kPictureFields)
        if (entry.field == field)
            return entry.picture;
    return kPictureNone;
}

const qevo::QeSelection* boundSelection(qevo::QeUIDataBinding& binding)
{
    // May be null when no selection is bound, so each caller tests it before use.
    return static_cast<const qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
}

bool structureText(const BadgeServices& services, StructureBadgeText which, char* out, uint32_t capacity)
{
    // Emptied before anything can fail, so callers may ignore the result and use the text, as
    // getText does, or pass a buffer they have not initialised, as adjustVisible does.
    out[0] = '\0';
    return services.structureText != nullptr && services.structureText(services.context, which, out, capacity);
}

int32_t chosenChampionship(const BadgeServices& services)
{
    // Without the manager's data the answer is -1, which championshipAt refuses.
    return services.data != nullptr ? services.data->championshipLookup : -1;
}

const game::ChampionshipDatabaseEntry* championshipAt(const BadgeServices& services, int32_t index)
{
    // The sign must be tested before the cast below: -1 would become 4294967295 as an unsigned
    // index.
    if (services.store == nullptr || index < 0)
        return nullptr;
    return static_cast<const game::ChampionshipDatabaseEntry*>(
        services.store->getAt(&game::ChampionshipDatabaseEntry::typeInfo, uint32_t(index)));
}

const char* localise(const BadgeServices& services, const char* key)
{
    // Null means that there is no text for the key; getText and adjustVisible both decide by it.
    return services.localise != nullptr ? services.localise(services.context, key) : nullptr;
}

// ---- the game's side

game::EventStructureMode* currentMode(void* context)
{
    // The context is the game module that findBadgeServices stored. The mode is fetched anew on
    // each call because the running one can change while a marshal lives.
    const game::GameEventStructureFacade* events = static_cast<game::GameModule*>(context)->getEventStructure();
    return events != nullptr ? events->getCurrentMode() : nullptr;
}

bool gameStructureText(void* context, StructureBadgeText which, char* out, uint32_t capacity)
{
    game::EventStructureMode* mode = currentMode(context);
    // False means only that no mode is running. With a mode the result is true even if its text is
    // empty, which is why adjustVisible also looks at the first character.
    if (mode == nullptr)
        return false;
    qevo::QeFixedString128 text;
    switch (which) {
    case kStructureLocationBadge: mode->getLocationBadge(text); break;
    case kStructureBadgeA: mode->getBadgeAName(text); break;
    case kStructureBadgeB: mode->getBadgeBName(text); break;
    case kStructureTrophy: mode->getTrophyName(text); break;
    case kStructureTitle: mode->getTitle(text); break;
    case kStructureSubtitle: mode->getSubtitle(text); break;
    case kStructureEventTrack: {
        // The track's name is reached from the mode's current event through the track index in the
        // database. A missing event, store or track gives an empty name, still with a true result.
        const game::RaceEventSettings* event = mode->getCurrentEvent();
        const game::DatabasesSystem* databases = static_cast<game::GameModule*>(context)->getDatabases();
        const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
        const game::TrackDatabaseEntry* track =
            event != nullptr && store != nullptr ? trackEntryAt(store, store->indexOfEventTrack(*event)) : nullptr;
        text.init(track != nullptr ? track->getTrackName() : "");
        break;
    }
    }
    std::snprintf(out, capacity, "%s", text.c_str());
    return true;
}

void gameTrophyName(void* context, int32_t index, char* out, uint32_t capacity)
{
    game::PlayerSystem* players = static_cast<game::GameModule*>(context)->getPlayerSystem();
    // Without a lead player the trophy's name is still asked for, with a null career.
    const game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
    qevo::QeFixedString128 text;
    game::CareerData::championshipTrophyAssetName(index, text, game::CareerData::kTrophyHeldMedal,
                                                  lead != nullptr ? lead->getCareer() : nullptr);
    std::snprintf(out, capacity, "%s", text.c_str());
}

network::PlaylistManager* playlistManager(void* context)
{
    network::NetworkSystemModule* network = static_cast<game::GameModule*>(context)->getNetworkSystem();
    // The playlist manager is a part of the network system, so the pointer is fetched for each
    // call and not kept.
    return network != nullptr ? &network->getPlaylistManager() : nullptr;
}

// The offered ids as the playlist screen lists them: any playlist first, then the manager's.
uint32_t gamePlaylistCount(void* context)
{
    const network::PlaylistManager* manager = playlistManager(context);
    // The extra one is the row for any playlist: 3 offered playlists make 4 rows. Without a
    // network system there are no rows at all, not even that one.
    return manager != nullptr ? manager->getPlaylistCount() + 1 : 0u;
}

uint32_t gamePlaylistId(void* context, uint32_t index)
{
    const network::PlaylistManager* manager = playlistManager(context);
    if (manager == nullptr)
        return 0;
    // Row 0 is any playlist, so the manager's ids are shifted by one: row 3 asks for its index 2.
    // The upper bound is not tested here; playlistRowId compares the row with the count first.
    return index == 0 ? network::Playlist::kAnyId : manager->getPlaylistId(index - 1);
}

const network::Playlist* gamePlaylist(void* context, uint32_t id)
{
    const network::PlaylistManager* manager = playlistManager(context);
    return manager != nullptr ? manager->findPlaylist(id) : nullptr;
}

const char* ownerLocalise(void*, const char* key)
{
    // The UI's owner is read from the UI context at each call, so the services' context is not
    // needed here.
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

} // namespace

qevo::QEerrno findBadgeServices(BadgeServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    // Only a missing game module is an error, and `out` is then left untouched. A missing UI
    // manager or database leaves a null pointer in the services, which the marshals test where
    // they use it.
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    BadgeServices services;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    // The data and the store are borrowed from the game's systems; the services own neither.
    services.data = manager != nullptr ? &manager->getData() : nullptr;
    const game::DatabasesSystem* databases = game->getDatabases();
    services.store = databases != nullptr ? databases->getStore() : nullptr;
    services.context = game;
    services.structureText = &gameStructureText;
    services.trophyName = &gameTrophyName;
    services.playlistCount = &gamePlaylistCount;
    services.playlistId = &gamePlaylistId;
    services.playlist = &gamePlaylist;
    services.localise = &ownerLocalise;
    *out = services;
    return qevo::QE_OK;
}

// ---- BadgeMarshal

qevo::QEerrno BadgeMarshal::configure(const qevo::QeUIPropertySet&)
{
    // Failing to find the services is not reported: the marshal keeps those it had and is still
    // configured. This lets it exist without a game module, which is why its methods test each
    // service before calling it.
    BadgeServices found;
    if (findBadgeServices(&found) == qevo::QE_OK)
        services = found;
    return qevo::QE_OK;
}

// Gives the playlist id of a row, from the selection's index or its currentRow. The row is written
// in every case, even when the id is 0 because the row is past the list or nothing is bound, since
// getObject numbers its badge by the row.
uint32_t BadgeMarshal::playlistRowId(qevo::QeUIDataBinding& binding, bool selectedIndex, uint32_t* row) const
{
    const qevo::QeSelection* selection = boundSelection(binding);
    *row = selection == nullptr ? 0u : selectedIndex ? selection->getIndex() : selection->currentRow;
    const uint32_t count = services.playlistCount != nullptr ? services.playlistCount(services.context) : 0u;
    // The bound is tested before the id is asked for, because gamePlaylistId takes its index as it
    // comes.
    if (selection == nullptr || *row >= count || services.playlistId == nullptr)
        return 0;
    return services.playlistId(services.context, *row);
}

void BadgeMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // Each case builds an asset name and the end of the method hashes it. A case that cannot build
    // one returns early, so the caller's value stays and no hash of an empty name is written.
    const BadgePicture picture = pictureOf(field);
    char name[kTextBytes] = "";
    switch (picture) {
    case kPictureNone:
        return;
    case kPictureLocationList: {
        const qevo::QeSelection* selection = boundSelection(binding);
        // The selection's index is used directly as the track's index in the store, so the bound
        // list has to be in the store's track order.
        const game::TrackDatabaseEntry* track =
            selection != nullptr ? trackEntryAt(services.store, int32_t(selection->getIndex())) : nullptr;
        if (track == nullptr)
            return;
        std::snprintf(name, sizeof(name), "LocationBadges.%s", track->getOverrideId());
        break;
    }
    case kPictureLocation:
    case kPictureStructureBadgeA:
    case kPictureStructureBadgeB:
    case kPictureStructureTrophy: {
        // Maps the picture to the text to ask for. The last branch takes whatever is left, so a
        // picture added to these case labels needs its own branch here.
        const StructureBadgeText which = picture == kPictureLocation         ? kStructureLocationBadge
                                         : picture == kPictureStructureBadgeA ? kStructureBadgeA
                                         : picture == kPictureStructureBadgeB ? kStructureBadgeB
                                                                              : kStructureTrophy;
        if (!structureText(services, which, name, sizeof(name)))
            return;
        break;
    }
    case kPictureChosenBadgeA:
    case kPictureChosenBadgeB:
        // Badge names count from 1 and the index from 0: index 4 gives "Championship_Badges.5_a"
        // and "Championship_Badges.5_b". The -1 for no data gives number 0.
        std::snprintf(name, sizeof(name), "Championship_Badges.%i_%c", int(chosenChampionship(services) + 1),
                      picture == kPictureChosenBadgeA ? 'a' : 'b');
        break;
    case kPictureChosenTrophy:
        if (services.trophyName == nullptr)
            return;
        // The index is passed on as it is, -1 included; the name comes back in the buffer and is
        // hashed like the others.
        services.trophyName(services.context, chosenChampionship(services), name, sizeof(name));
        break;
    case kPicturePlaylistA:
    case kPicturePlaylistB:
    case kPicturePlaylistSelectedA:
    case kPicturePlaylistSelectedB: {
        const bool selectedIndex = picture == kPicturePlaylistSelectedA || picture == kPicturePlaylistSelectedB;
        const char side = picture == kPicturePlaylistA || picture == kPicturePlaylistSelectedA ? 'a' : 'b';
        uint32_t row = 0;
        // Any playlist has a badge of its own; the others are numbered by row, not by id. Row 1
        // gives "Playlist_Badges.2_a", row 9 number 10, row 10 number 1 again and row 12 number 3.
        if (playlistRowId(binding, selectedIndex, &row) == network::Playlist::kAnyId)
            std::snprintf(name, sizeof(name), "Playlist_Badges.PlaylistAny_%c", side);
        else
            std::snprintf(name, sizeof(name), "Playlist_Badges.%i_%c", int(row % kPlaylistBadges + 1), side);
        break;
    }
    }
    *out = qeUIHashName(name);
}

void BadgeMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    char text[kTextBytes] = "";
    if (field == kPlaylistNameTop || field == kPlaylistNameTop2) {
        uint32_t row = 0;
        const uint32_t id = playlistRowId(binding, field == kPlaylistNameTop2, &row);
        // The id for any playlist is not looked up, as it stands for no single playlist and has a
        // text key of its own below.
        const network::Playlist* playlist =
            id != network::Playlist::kAnyId && services.playlist != nullptr ? services.playlist(services.context, id) : nullptr;
        // The playlist's name is printed with a precision, so no more than kNameBytes are read
        // even if the name fills its array without a terminator.
        if (id == network::Playlist::kAnyId)
            std::snprintf(text, sizeof(text), "lng_playlist_any");
        else if (playlist != nullptr)
            std::snprintf(text, sizeof(text), "%.*s", int(network::Playlist::kNameBytes), playlist->name);
        // The text is tried as a localisation key first. A name that has no translation is shown
        // as it stands, and an empty one is not looked up.
        if (const char* shown = text[0] != '\0' ? localise(services, text) : nullptr)
            std::snprintf(text, sizeof(text), "%s", shown);
    } else if (field == kPlaylistNameBottom || field == kPlaylistNameBottom2) {
        // The lower line is deliberately assigned as empty text, which clears whatever the output
        // held; returning here would leave the old text in place.
        text[0] = '\0';
    } else if (field == kLocationName) {
        // The result can be ignored, because structureText leaves an empty string when it fails.
        structureText(services, kStructureEventTrack, text, sizeof(text));
    } else if (field == kChampionshipNameTop || field == kChampionshipNameBottom) {
        structureText(services, field == kChampionshipNameTop ? kStructureTitle : kStructureSubtitle, text, sizeof(text));
    } else {
        // A field this marshal does not know leaves the output unchanged, unlike a known field
        // without a text, which empties it.
        return;
    }
    out.assign(text);
}

// Decides only for the fields it knows; for any other, `visible` keeps the value it came with. The
// lower ribbons of playlists are hidden in every case, in keeping with their empty lower names in
// getText.
void BadgeMarshal::adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible)
{
    if (field == kListPlaylistFlag) {
        const qevo::QeSelection* selection = boundSelection(binding);
        // The count includes the row for any playlist, and is 0 without a network system, which
        // hides each row's badge.
        const uint32_t count = services.playlistCount != nullptr ? services.playlistCount(services.context) : 0u;
        *visible = selection != nullptr && selection->currentRow < count;
    } else if (field == kListRibbonBottomFlag) {
        // Needs no initial value, since structureText empties it before anything else. The ribbon
        // is shown only for a subtitle that has characters.
        char text[kTextBytes];
        *visible = structureText(services, kStructureSubtitle, text, sizeof(text)) && text[0] != '\0';
    } else if (field == kScreenRibbonBottomFlag) {
        // For the chosen championship the second text comes from its database record, not from the
        // mode. It must also have a translation, otherwise the ribbon stays hidden.
        const game::ChampionshipDatabaseEntry* record = championshipAt(services, chosenChampionship(services));
        *visible = record != nullptr && record->textB[0] != '\0' && localise(services, record->textB) != nullptr;
    } else if (field == kPlaylistRibbonBottomFlag || field == kPlaylistRibbon2BottomFlag) {
        *visible = false;
    }
}

qevo::QEerrno BadgeMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<BadgeMarshal>(module, kName, made);
}

// ---- PlayerUnlockablesMarshal

qevo::QEerrno PlayerUnlockablesMarshal::configure(const qevo::QeUIPropertySet& settings)
{
    // The settings hold numbers as doubles, and the casts drop any fraction: 11.9 becomes 11. A
    // limit that is not given keeps the value it had.
    double number = 0;
    if (settings.getNumber("min", &number))
        minimum = int32_t(number);
    if (settings.getNumber("max", &number))
        maximum = int32_t(number);
    settings.getText("format", format, sizeof(format));
    game::GameModule* game = game::GameModule::getInstance();
    // The limits and the format are already stored by now, so after this error the browser can
    // still move its selection; getText returns early for as long as the store is null.
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    const game::DatabasesSystem* databases = game->getDatabases();
    // Borrowed from the databases system and kept for the marshal's life, unlike the limits, which
    // are its own copies.
    store = databases != nullptr ? databases->getStore() : nullptr;
    return qevo::QE_OK;
}

// The one way the browser moves its selection: the index is held within the limits, and the result
// tells whether it changed. The index is 64 bits wide so that one past the largest uint32_t does
// not wrap to 0 and a negative value can be seen.
bool PlayerUnlockablesMarshal::moveTo(qevo::QeSelection& selection, int64_t index) const
{
    if (index < minimum)
        index = minimum;
    // The upper limit is applied after the lower, so it wins if the two are set crosswise.
    if (index > maximum)
        index = maximum;
    // A negative limit can leave the index below 0, which the unsigned cast further down would
    // turn into a huge number.
    if (index < 0)
        index = 0;
    const uint32_t before = selection.getIndex();
    selection.setIndex(uint32_t(index));
    // Read back instead of compared with the requested index. With a maximum of 11, a step from 11
    // asks for 12, is held at 11 and returns false.
    return selection.getIndex() != before;
}

bool PlayerUnlockablesMarshal::increment(qevo::QeUIDataBinding& binding)
{
    auto* selection = static_cast<qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
    return selection != nullptr && moveTo(*selection, int64_t(selection->getIndex()) + 1);
}

bool PlayerUnlockablesMarshal::decrement(qevo::QeUIDataBinding& binding)
{
    auto* selection = static_cast<qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
    // The test for 0 is not only about the sign: with a minimum of 3 and the selection at 0,
    // moveTo would raise -1 to 3, and a step back would move forward.
    return selection != nullptr && selection->getIndex() > 0 && moveTo(*selection, int64_t(selection->getIndex()) - 1);
}

bool PlayerUnlockablesMarshal::setIndex(qevo::QeUIDataBinding& binding, uint32_t index)
{
    auto* selection = static_cast<qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
    // An index outside the limits is brought in rather than refused: with a maximum of 11, asking
    // for 50 selects 11.
    return selection != nullptr && moveTo(*selection, int64_t(index));
}

void PlayerUnlockablesMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const auto* selection = static_cast<const qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
    // An unknown field, no selection or no store leaves the output as it was; a valid item whose
    // record is missing empties it at the end instead.
    if (selection == nullptr || store == nullptr || (field != kSlogan && field != kBanner && field != kBannerLight))
        return;
    // The selection's current item is the item index; a bare selection is its own index.
    const auto* item = static_cast<const int32_t*>(selection->getCurrent());
    const int32_t index = item != nullptr ? *item : int32_t(selection->getIndex());
    // A list may hold a negative number for no item. It must not reach the unsigned casts below,
    // and the output is left alone.
    if (index < 0)
        return;
    const char* text = nullptr;
    if (field == kSlogan) {
        const auto* slogan = static_cast<const game::SlogansDatabaseEntry*>(
            store->getAt(&game::SlogansDatabaseEntry::typeInfo, uint32_t(index)));
        text = slogan != nullptr ? slogan->text : nullptr;
    } else {
        // Both banner fields read the same record and differ only in which of its two textures
        // they name.
        const auto* picture = static_cast<const game::BannerPicutreDatabaseEntry*>(
            store->getAt(&game::BannerPicutreDatabaseEntry::typeInfo, uint32_t(index)));
        text = picture == nullptr ? nullptr : field == kBanner ? picture->texture : picture->textureLight;
    }
    out.assign(text != nullptr ? text : "");
}

qevo::QEerrno PlayerUnlockablesMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<PlayerUnlockablesMarshal>(module, kName, made);
}

} // namespace ui
