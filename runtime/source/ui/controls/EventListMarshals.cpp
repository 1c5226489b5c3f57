// The event and track lists. Texts are written into a small buffer and copied into the UI
// string once; picture ids are the djb2 hashes of their names.
#include "ui/controls/EventListMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/CareerChampionship.h"
#include "databases/ChampionshipDatabaseEntry.h"
#include "databases/CustomChampionship.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/ChampionshipRecords.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/network/PlaylistManager.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>

namespace ui {

using qevo::qeUIHashName;

namespace {

// Fields arrive as hashed names and are compared as numbers, with these hashes worked out at
// compile time. A name must be spelled exactly as the screens spell it: a mismatch raises no
// error, the field merely matches no branch.
constexpr uint32_t kDevName = qeUIHashName("dev_name");
constexpr uint32_t kNameField = qeUIHashName("name");
constexpr uint32_t kRaceMode = qeUIHashName("race_mode");
constexpr uint32_t kEventIndex = qeUIHashName("event_index");
constexpr uint32_t kLocationFlagSmall = qeUIHashName("location_flag_small");
constexpr uint32_t kLocationImage = qeUIHashName("location_image");
constexpr uint32_t kRosette = qeUIHashName("rosette");
// Counts the terminator, so 127 characters fit. snprintf cuts anything longer; for a picture name
// that means hashing the cut name, which gives a different id.
constexpr uint32_t kTextBytes = 128;

// The best standings that win a medal, and their rosettes.
constexpr const char* kRosettes[] = {"Rosette.None", "Rosette.Gold", "Rosette.Silver", "Rosette.Bronze"};

// A missing track gives an empty location rather than null, so pictureOf can format it directly;
// the id is then the hash of the bare prefix, such as "LocationImage.".
const char* locationOf(const game::TrackDatabaseEntry* track)
{
    return track != nullptr ? track->getOverrideId() : "";
}

// Goes from the event to a database index and from there to the entry. Without a store the index
// is -1, which trackEntryAt turns into null, so callers have one null test to make.
const game::TrackDatabaseEntry* trackOfEvent(const EventListServices& services, const game::RaceEventSettings& event)
{
    const int index = services.store != nullptr ? services.store->indexOfEventTrack(event) : -1;
    return trackEntryAt(services.store, index);
}

// The same two steps as trackOfEvent, starting from a track's name; playlists hold names and not
// event settings.
const game::TrackDatabaseEntry* trackNamed(const EventListServices& services, const char* name)
{
    const int index = services.store != nullptr ? services.store->indexOf(&game::TrackDatabaseEntry::typeInfo, name) : -1;
    return trackEntryAt(services.store, index);
}

// The prefix and location are joined first and the whole is hashed: "LocationFlag." with "abc"
// gives the hash of "LocationFlag.abc". The prefix must therefore carry its own dot.
uint32_t pictureOf(const char* prefix, const char* location)
{
    char name[kTextBytes];
    std::snprintf(name, sizeof(name), "%s%s", prefix, location);
    return qeUIHashName(name);
}

// The key's text, "<key>" when the string table has none.
void localised(const EventListServices& services, const char* key, char* out, uint32_t capacity)
{
    // An empty key skips the lookup and ends as empty text, so a track that is missing shows
    // nothing instead of "<>".
    const char* text = services.localise != nullptr && key[0] != '\0' ? services.localise(services.context, key) : nullptr;
    if (text != nullptr)
        std::snprintf(out, capacity, "%s", text);
    else if (key[0] != '\0')
        std::snprintf(out, capacity, "<%s>", key);
    else
        out[0] = '\0';
}

// Gives the seconds since the last call, for LocationRotation::add. A lapSeconds service takes
// precedence over the stopwatch, which lets the time be supplied from outside.
double lapOf(const EventListServices& services, qevo::QeStopwatch& stopwatch)
{
    if (services.lapSeconds != nullptr)
        return services.lapSeconds(services.context);
    const double seconds = stopwatch.elapsedSeconds();
    // Restarting makes each reading cover only the time since the one before; without it the same
    // seconds would be added to the rotation again and again.
    stopwatch.restart();
    return seconds;
}

// Reads the index afresh from the manager's data at each call, so a list follows a newly chosen
// championship without being configured again. Callers take any negative value as no championship.
int32_t championshipLookup(const EventListServices& services)
{
    return services.data != nullptr ? services.data->championshipLookup : -1;
}

// ---- the game's side

game::Player* leadPlayer(void* context)
{
    // The context is the GameModule that findEventListServices stored beside these functions. The
    // cast is unchecked, so the functions and that context have to be replaced together.
    game::PlayerSystem* players = static_cast<game::GameModule*>(context)->getPlayerSystem();
    return players != nullptr ? players->getLeadPlayer() : nullptr;
}

const game::CareerChampionship* careerChampionshipAt(void* context, int32_t index)
{
    const game::DatabasesSystem* databases = static_cast<game::GameModule*>(context)->getDatabases();
    const game::CareerChampionshipList* list = databases != nullptr ? databases->getCareerChampionshipList() : nullptr;
    // The sign is tested before the cast; -1 would otherwise become 4294967295 as an unsigned
    // index.
    return list != nullptr && index >= 0 ? list->getAt(uint32_t(index)) : nullptr;
}

// Joins two sources under one index: the lead's record gives position and lock, the championship
// list gives the event count. Without a record it answers false and leaves the output untouched.
bool gameCareer(void* context, int32_t index, CareerListFacts* out)
{
    const game::Player* lead = leadPlayer(context);
    const game::CareerProfileComponent* career = lead != nullptr ? lead->getCareer() : nullptr;
    const game::ChampionshipRecord* record = career != nullptr && index >= 0 ? career->getRecord(uint32_t(index)) : nullptr;
    if (record == nullptr)
        return false;
    const game::CareerChampionship* championship = careerChampionshipAt(context, index);
    // A record whose championship is absent from the list still succeeds, with 0 events: the
    // rosette can show while the list stays empty.
    out->eventCount = championship != nullptr ? championship->getEventCount() : 0u;
    out->bestPosition = record->bestPosition;
    out->locked = record->locked != 0;
    return true;
}

// Passes the event number on without a range check of its own; UIMarshalCareerEventList::eventAt
// compares it with the event count beforehand.
const game::RaceEventSettings* gameCareerEvent(void* context, int32_t index, uint32_t event)
{
    const game::CareerChampionship* championship = careerChampionshipAt(context, index);
    return championship != nullptr ? championship->getEvent(event) : nullptr;
}

// Uses the player with local index 0, not the lead that gameCareer asks for. Null when there is no
// such player or no slot holds it.
const game::CustomChampionship* gameCustomChampionship(void* context)
{
    game::PlayerSystem* players = static_cast<game::GameModule*>(context)->getPlayerSystem();
    const game::Player* first = players != nullptr ? players->findPlayerByLocalIndex(0) : nullptr;
    if (first == nullptr)
        return nullptr;
    // Custom championships are fetched by slot, so the player's slot is found by comparing
    // pointers. If the player sits in slot 2, the answer is getCustomChampionship(2).
    for (uint32_t slot = 0; slot < game::PlayerSystem::kSlotCount; ++slot)
        if (players->getPlayer(slot) == first)
            return players->getCustomChampionship(slot);
    return nullptr;
}

const network::Playlist* gamePlaylist(void* context, uint32_t id)
{
    network::NetworkSystemModule* network = static_cast<game::GameModule*>(context)->getNetworkSystem();
    return network != nullptr ? network->getPlaylistManager().findPlaylist(id) : nullptr;
}

// The event structure knows the selected track by name, while trackEntryAt needs a database index,
// so the name is looked up here. Anything missing on the way gives -1.
int32_t gameSelectedTrack(void* context)
{
    const game::GameModule* game = static_cast<game::GameModule*>(context);
    const game::GameEventStructureFacade* events = game->getEventStructure();
    const game::DatabasesSystem* databases = game->getDatabases();
    const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    if (events == nullptr || store == nullptr)
        return -1;
    const char* name = events->getSelectedTrack();
    return name != nullptr ? store->indexOf(&game::TrackDatabaseEntry::typeInfo, name) : -1;
}

const char* ownerLocalise(void*, const char* key)
{
    // The owner is taken from the UI context at each call and not kept, so the context parameter
    // goes unused. Without an owner the null makes localised() show "<key>".
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

// Fills a local set and copies it only on success, so a failed lookup leaves the marshal's
// services as they were.
qevo::QEerrno configureFromGame(EventListServices* out)
{
    EventListServices found;
    if (findEventListServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    *out = found;
    return qevo::QE_OK;
}

} // namespace

// Only a missing game module is an error. A missing manager or database leaves a null pointer in
// the set, which the marshals test where they use it.
qevo::QEerrno findEventListServices(EventListServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    EventListServices services;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    // This is the address of the manager's own data, not a copy: changes made there are seen at
    // once, and the pointer is valid only as long as the manager is.
    services.data = manager != nullptr ? &manager->getData() : nullptr;
    const game::DatabasesSystem* databases = game->getDatabases();
    services.store = databases != nullptr ? databases->getStore() : nullptr;
    services.context = game;
    services.career = &gameCareer;
    services.careerEvent = &gameCareerEvent;
    services.customChampionship = &gameCustomChampionship;
    services.playlist = &gamePlaylist;
    services.selectedTrack = &gameSelectedTrack;
    services.localise = &ownerLocalise;
    *out = services;
    return qevo::QE_OK;
}

// Moves on by at most one picture per call and drops the surplus time, so a gap three turns long
// still advances one step. The index is not wrapped here; readers take it modulo their list's
// length.
void LocationRotation::add(double seconds)
{
    accumulated += float(seconds);
    if (accumulated >= kTurnSeconds) {
        ++index;
        accumulated = 0.0f;
    }
}

const game::TrackDatabaseEntry* trackEntryAt(const game::DatabaseStore* store, int32_t index)
{
    if (store == nullptr || index < 0)
        return nullptr;
    // The cast relies on asking the store for exactly this type's entries; the type info and the
    // cast must change together. An index past the end is left to getAt.
    return static_cast<const game::TrackDatabaseEntry*>(store->getAt(&game::TrackDatabaseEntry::typeInfo, uint32_t(index)));
}

uint32_t playableTrackCount(const ManagerData* data)
{
    if (data == nullptr)
        return 0;
    // The count is capped at the array's capacity, because playableTrackAt uses it as the bound
    // for reading the indices.
    return data->trackEntries.count < TrackIndexList::kMaxTracks ? data->trackEntries.count : TrackIndexList::kMaxTracks;
}

// Turns a place in the playable list into a database index. With the indices 4 and 9, place 1
// gives 9 and place 2 gives -1, which trackEntryAt answers with null.
int32_t playableTrackAt(const ManagerData* data, int32_t place)
{
    return place >= 0 && uint32_t(place) < playableTrackCount(data) ? data->trackEntries.indices[place] : -1;
}

// Stores the database index, not the place in the list. With an invalid place the bound value
// keeps its earlier track instead of receiving -1.
void writeBoundTrack(qevo::QeUIDataBinding& binding, const ManagerData* data, int32_t place)
{
    const int32_t track = playableTrackAt(data, place);
    auto* bound = static_cast<int32_t*>(binding.value(sizeof(int32_t)));
    if (bound != nullptr && track >= 0)
        *bound = track;
}

// ---- UIMarshalCareerEventList

qevo::QEerrno UIMarshalCareerEventList::configure(const qevo::QeUIPropertySet&)
{
    return configureFromGame(&services);
}

// The championship index is written even when the answer is false. The order of the tests matters:
// a negative index must not reach the career service.
bool UIMarshalCareerEventList::facts(CareerListFacts* out, int32_t* championship) const
{
    *championship = championshipLookup(services);
    return *championship >= 0 && services.career != nullptr && services.career(services.context, *championship, out);
}

// Checks the row against the event count before asking for the event, so callers may pass any
// unsigned number, including a rotation index or a stale row.
const game::RaceEventSettings* UIMarshalCareerEventList::eventAt(uint32_t event) const
{
    CareerListFacts career;
    int32_t championship = -1;
    if (!facts(&career, &championship) || event >= career.eventCount || services.careerEvent == nullptr)
        return nullptr;
    return services.careerEvent(services.context, championship, event);
}

uint32_t UIMarshalCareerEventList::getItemCount(qevo::QeUIDataBinding&)
{
    CareerListFacts career;
    int32_t championship = -1;
    return facts(&career, &championship) ? career.eventCount : 0u;
}

void UIMarshalCareerEventList::getText(qevo::QeUIString& out, qevo::QeUIDataBinding&, uint32_t field)
{
    // Cleared first, so a row without an event or a field not handled below ends as empty text and
    // not as what the string held before.
    out.assign("");
    const game::RaceEventSettings* event = getCurrentRow() >= 0 ? eventAt(uint32_t(getCurrentRow())) : nullptr;
    if (event == nullptr)
        return;
    char text[kTextBytes];
    if (field == kDevName) {
        // The event's own track name, unlocalised; the "name" field below goes through the
        // database entry and the string table instead.
        out.assign(event->getTrackName());
    } else if (field == kNameField) {
        const game::TrackDatabaseEntry* track = trackOfEvent(services, *event);
        localised(services, track != nullptr ? track->getTrackName() : "", text, sizeof(text));
        out.assign(text);
    } else if (field == kRaceMode) {
        out.assign(game::raceModeName(uint32_t(event->getRaceMode())));
    } else if (field == kEventIndex) {
        // Rows count from 0 but the screen counts from 1: row 0 reads "1".
        std::snprintf(text, sizeof(text), "%u", unsigned(getCurrentRow() + 1));
        out.assign(text);
    }
}

void UIMarshalCareerEventList::getObject(uint32_t* out, qevo::QeUIDataBinding&, uint32_t field)
{
    CareerListFacts career;
    int32_t championship = -1;
    if (!facts(&career, &championship))
        return;
    if (field == kRosette) {
        // Positions 1 to 3 index the rosette table directly; any other, such as 0 or 4, becomes 0
        // and so "Rosette.None". Without this the table would be read out of bounds.
        const int32_t medal = career.bestPosition >= 1 && career.bestPosition <= 3 ? career.bestPosition : 0;
        *out = qeUIHashName(kRosettes[medal]);
        return;
    }
    if (field == kLocationImage) {
        // Time advances only when this picture is read. The image belongs to the whole
        // championship, so the rotation picks the event and the current row plays no part: index 7
        // with 3 events shows event 1.
        rotation.add(lapOf(services, stopwatch));
        const game::RaceEventSettings* event =
            career.eventCount > 0 ? eventAt(rotation.index % career.eventCount) : nullptr;
        if (event != nullptr)
            *out = pictureOf("LocationImage.", locationOf(trackOfEvent(services, *event)));
        return;
    }
    const game::RaceEventSettings* event = getCurrentRow() >= 0 ? eventAt(uint32_t(getCurrentRow())) : nullptr;
    if (event == nullptr)
        return;
    if (field == kLocationFlagSmall) {
        *out = pictureOf("LocationFlagSmall.", locationOf(trackOfEvent(services, *event)));
    } else if (field == kRaceMode) {
        *out = pictureOf("race_modes.", game::raceModeName(uint32_t(event->getRaceMode())));
    }
}

// The rosette uses the same range, 1 to 3, as getObject, so "Rosette.None" is hidden. The image
// needs an unlocked championship, the row pictures a valid row; other fields keep the visibility
// passed in.
void UIMarshalCareerEventList::adjustVisible(qevo::QeUIDataBinding&, uint32_t field, bool* visible)
{
    CareerListFacts career;
    int32_t championship = -1;
    const bool known = facts(&career, &championship);
    if (field == kLocationImage)
        *visible = known && !career.locked;
    else if (field == kRosette)
        *visible = known && career.bestPosition >= 1 && career.bestPosition <= 3;
    else if (field == kLocationFlagSmall || field == kRaceMode)
        *visible = known && getCurrentRow() >= 0 && uint32_t(getCurrentRow()) < career.eventCount;
}

qevo::QEerrno UIMarshalCareerEventList::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalCareerEventList>(module, kName, made);
}

// ---- UIMarshalPlaylistEventList

qevo::QEerrno UIMarshalPlaylistEventList::configure(const qevo::QeUIPropertySet&)
{
    return configureFromGame(&services);
}

// Gives the id back as well as the playlist, since kAnyId has no playlist of its own and getObject
// must still recognise it.
const network::Playlist* UIMarshalPlaylistEventList::boundPlaylist(qevo::QeUIDataBinding& binding, uint32_t* id) const
{
    const auto* bound = static_cast<const uint32_t*>(binding.value(sizeof(uint32_t)));
    *id = bound != nullptr ? *bound : 0u;
    if (bound == nullptr || *id == network::Playlist::kAnyId || services.playlist == nullptr)
        return nullptr;
    return services.playlist(services.context, *id);
}

uint32_t UIMarshalPlaylistEventList::getItemCount(qevo::QeUIDataBinding& binding)
{
    uint32_t id = 0;
    const network::Playlist* playlist = boundPlaylist(binding, &id);
    if (playlist == nullptr)
        return 0;
    // Capped at the track array's size; the row checks in getText and getObject rely on this to
    // stay inside the array.
    return playlist->trackCount < network::Playlist::kMaxTracks ? playlist->trackCount : network::Playlist::kMaxTracks;
}

void UIMarshalPlaylistEventList::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    out.assign("");
    uint32_t id = 0;
    const network::Playlist* playlist = boundPlaylist(binding, &id);
    const int32_t row = getCurrentRow();
    if (field != kNameField || playlist == nullptr || row < 0 || uint32_t(row) >= getItemCount(binding))
        return;
    char name[network::Playlist::kNameBytes + 1];
    // The precision stops reading after kNameBytes, so a name that fills its field without a
    // terminator is not overrun; the buffer has one byte more for the terminator.
    std::snprintf(name, sizeof(name), "%.*s", int(network::Playlist::kNameBytes), playlist->tracks[row]);
    out.assign(name);
}

void UIMarshalPlaylistEventList::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // Other fields leave before the rotation is touched, so reading them does not use up its time.
    if (field != kLocationFlagSmall && field != kLocationImage)
        return;
    uint32_t id = 0;
    const network::Playlist* playlist = boundPlaylist(binding, &id);
    const uint32_t tracks = getItemCount(binding);
    const int32_t row = getCurrentRow();
    char name[network::Playlist::kNameBytes + 1];
    if (field == kLocationFlagSmall) {
        if (playlist == nullptr || row < 0 || uint32_t(row) >= tracks)
            return;
        std::snprintf(name, sizeof(name), "%.*s", int(network::Playlist::kNameBytes), playlist->tracks[row]);
        *out = pictureOf("LocationFlagSmall.", locationOf(trackNamed(services, name)));
        return;
    }
    rotation.add(lapOf(services, stopwatch));
    if (id == network::Playlist::kAnyId) {
        // For kAnyId the pictures run through every track in the database; the test for zero
        // guards the modulo.
        const uint32_t every = services.store != nullptr ? services.store->count(&game::TrackDatabaseEntry::typeInfo) : 0u;
        if (every > 0)
            *out = pictureOf("LocationImage.", locationOf(trackEntryAt(services.store, int32_t(rotation.index % every))));
        return;
    }
    if (playlist == nullptr || tracks == 0)
        return;
    // The row offsets the rotation, so neighbouring rows show different tracks at the same moment.
    // Row 2 at index 5 with 4 tracks gives 7 % 4 = 3; no current row counts as row 0.
    const uint32_t at = (uint32_t(row < 0 ? 0 : row) + rotation.index) % tracks;
    std::snprintf(name, sizeof(name), "%.*s", int(network::Playlist::kNameBytes), playlist->tracks[at]);
    *out = pictureOf("LocationImage.", locationOf(trackNamed(services, name)));
}

qevo::QEerrno UIMarshalPlaylistEventList::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalPlaylistEventList>(module, kName, made);
}

// ---- UIMarshalCustomCareerEventList

qevo::QEerrno UIMarshalCustomCareerEventList::configure(const qevo::QeUIPropertySet&)
{
    return configureFromGame(&services);
}

uint32_t UIMarshalCustomCareerEventList::getItemCount(qevo::QeUIDataBinding&)
{
    const game::CustomChampionship* custom =
        services.customChampionship != nullptr ? services.customChampionship(services.context) : nullptr;
    return custom != nullptr ? custom->getEventCount() : 0u;
}

// Fetches the championship anew at each call and checks the row against its present count, so a
// row left over from a longer list gives null.
const game::RaceEventSettings* UIMarshalCustomCareerEventList::rowEvent() const
{
    const game::CustomChampionship* custom =
        services.customChampionship != nullptr ? services.customChampionship(services.context) : nullptr;
    const int32_t row = getCurrentRow();
    return custom != nullptr && row >= 0 && uint32_t(row) < custom->getEventCount() ? custom->getEvent(uint32_t(row))
                                                                                     : nullptr;
}

void UIMarshalCustomCareerEventList::getText(qevo::QeUIString& out, qevo::QeUIDataBinding&, uint32_t field)
{
    out.assign("");
    const game::RaceEventSettings* event = rowEvent();
    if (event == nullptr)
        return;
    if (field == kNameField) {
        const game::TrackDatabaseEntry* track = trackOfEvent(services, *event);
        // A track the database does not know still gets a name, the one stored in the event.
        // Neither name passes through localised() here.
        out.assign(track != nullptr ? track->getTrackName() : event->getTrackName());
    } else if (field == kRaceMode) {
        out.assign(game::raceModeName(uint32_t(event->getRaceMode())));
    }
}

void UIMarshalCustomCareerEventList::getObject(uint32_t* out, qevo::QeUIDataBinding&, uint32_t field)
{
    if (field == kLocationImage) {
        // The large image follows the track selected in the event structure, not the row, so it
        // also works while the championship has no events.
        const int32_t selected = services.selectedTrack != nullptr ? services.selectedTrack(services.context) : -1;
        const game::TrackDatabaseEntry* track = trackEntryAt(services.store, selected);
        if (track != nullptr)
            *out = pictureOf("LocationImage.", locationOf(track));
        return;
    }
    const game::RaceEventSettings* event = rowEvent();
    if (field == kLocationFlagSmall && event != nullptr)
        *out = pictureOf("LocationFlagSmall.", locationOf(trackOfEvent(services, *event)));
}

qevo::QEerrno UIMarshalCustomCareerEventList::registerClass(qevo::QeUIModule& module,
                                                            qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalCustomCareerEventList>(module, kName, made);
}

// ---- MarshalEventName

qevo::QEerrno MarshalEventName::configure(const qevo::QeUIPropertySet& settings)
{
    OptionToggleSource::configure(settings);
    return configureFromGame(&services);
}

// Hands back the lookup index too, because getText prints it when no championship is found.
const game::ChampionshipDatabaseEntry* MarshalEventName::championship(int32_t* lookup) const
{
    *lookup = championshipLookup(services);
    if (services.store == nullptr || *lookup < 0)
        return nullptr;
    return static_cast<const game::ChampionshipDatabaseEntry*>(
        services.store->getAt(&game::ChampionshipDatabaseEntry::typeInfo, uint32_t(*lookup)));
}

uint32_t MarshalEventName::getItemCount(qevo::QeUIDataBinding&)
{
    int32_t lookup = -1;
    const game::ChampionshipDatabaseEntry* found = championship(&lookup);
    // Without a championship the list reports kNoChampionshipCount, and getText writes its error
    // text for the bound value.
    return found != nullptr ? found->eventNames.size() : kNoChampionshipCount;
}

void MarshalEventName::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t)
{
    // The name is chosen by the bound value, not by a current row; with nothing bound the text
    // stays as it was. With 3 names, a bound 5 reads "Error - No event at this index[5]".
    const auto* bound = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    if (bound == nullptr)
        return;
    int32_t lookup = -1;
    const game::ChampionshipDatabaseEntry* found = championship(&lookup);
    char text[kTextBytes];
    if (found == nullptr)
        std::snprintf(text, sizeof(text), "Error - No championship at this index[%d]", int(lookup));
    else if (*bound < 0 || uint32_t(*bound) >= found->eventNames.size() || found->eventNames[uint32_t(*bound)] == nullptr)
        std::snprintf(text, sizeof(text), "Error - No event at this index[%d]", int(*bound));
    else
        std::snprintf(text, sizeof(text), "%s", found->eventNames[uint32_t(*bound)]);
    out.assign(text);
}

qevo::QEerrno MarshalEventName::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<MarshalEventName>(module, kName, made);
}

// ---- MarshalTrack

qevo::QEerrno MarshalTrack::configure(const qevo::QeUIPropertySet&)
{
    // Stricter than the other lists: the playable tracks live in the manager's data, so
    // configuring fails without it.
    if (configureFromGame(&services) != qevo::QE_OK || services.data == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    return qevo::QE_OK;
}

uint32_t MarshalTrack::getItemCount(qevo::QeUIDataBinding&)
{
    return playableTrackCount(services.data);
}

void MarshalTrack::getText(qevo::QeUIString& out, qevo::QeUIDataBinding&, uint32_t)
{
    // Two steps: the row gives a database index through the playable list, and that gives the
    // entry. When either fails the text is left unchanged. The field is ignored, so each one reads
    // the track's name.
    const game::TrackDatabaseEntry* track = trackEntryAt(services.store, playableTrackAt(services.data, currentRow));
    if (track != nullptr)
        out.assign(track->getTrackName());
}

void MarshalTrack::getObject(uint32_t* out, qevo::QeUIDataBinding&, uint32_t)
{
    const game::TrackDatabaseEntry* track = trackEntryAt(services.store, playableTrackAt(services.data, currentRow));
    if (track != nullptr)
        *out = pictureOf("LocationFlag.", locationOf(track));
}

void MarshalTrack::adjustVisible(qevo::QeUIDataBinding&, uint32_t, bool* visible)
{
    *visible = currentRow >= 0 && uint32_t(currentRow) < playableTrackCount(services.data);
}

// The index is a place among the playable tracks; writeBoundTrack converts it, so whoever reads
// the binding gets a database index.
void MarshalTrack::onSelectionChanged(qevo::QeUIDataBinding& binding, int32_t index)
{
    writeBoundTrack(binding, services.data, index);
}

qevo::QEerrno MarshalTrack::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<MarshalTrack>(module, kName, made);
}

} // namespace ui
