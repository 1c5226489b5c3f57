// The item line of the driver-select screen. Bought flags are kept by position over every
// buyable record together, the same positions the bound index counts.
#include "ui/controls/DriverSelectMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/BuyableDatabaseEntry.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "databases/KartInfoDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/CustomisationManager.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "ui/controls/DriverSelectControls.h"
#include "ui/controls/MarshalFactory.h"
#include "ui/controls/MenuDevices.h"

#include <cstdio>
#include <cstring>

namespace ui {

namespace {

// Turns the driver-select screen's bound data into text and picture ids: the line for a buyable
// item, the cells of the driver grid and the name of a trio. Each marshal's configure has to
// succeed first, because it fetches the store, functions or manager data the reads rely on. Grid
// cells are asked for by hashed field name, for the row set beforehand. The grid reaches the game
// through a table of functions sharing one context pointer, while the trio toggles read the
// manager's data directly and step round their list as a ring.
constexpr uint32_t kItemTextBytes = 256;

uint32_t unsignedValue(const game::GameValue* value)
{
    // A record without the value shows as 0, so the line can still be printed.
    return value != nullptr ? uint32_t(value->asInt()) : 0;
}

bool boughtByCustomisationPlayer(const CustomisationManager* customisation, uint32_t item)
{
    // A link missing from manager to player to loadout means not bought, and so does a failed
    // lookup: the flag counts only when isBought answers QE_OK.
    const game::Player* player = customisation != nullptr ? customisation->getPlayer() : nullptr;
    const game::LoadoutComponent* loadout = player != nullptr ? player->getLoadout() : nullptr;
    bool bought = false;
    return loadout != nullptr && loadout->isBought(item, &bought) == qevo::QE_OK && bought;
}

} // namespace

qevo::QEerrno findItemInfoServices(ItemInfoServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    const game::DatabasesSystem* databases = game->getDatabases();
    ItemInfoServices services;
    // A game without databases still succeeds, with a null store: the item count is then 0 and
    // itemInfoText answers false.
    services.store = databases != nullptr ? databases->getStore() : nullptr;
    *out = services;
    return qevo::QE_OK;
}

bool itemInfoText(const ItemInfoServices& services, int32_t item, char* out, uint32_t capacity)
{
    const game::DatabaseStore* store = services.store;
    // The item comes from a bound integer, so it is checked against the record count before use.
    // On false, out has not been written.
    if (store == nullptr || item < 0 || uint32_t(item) >= store->count(&game::BuyableDatabaseEntry::typeInfo))
        return false;
    const auto* record =
        static_cast<const game::BuyableDatabaseEntry*>(store->getAt(&game::BuyableDatabaseEntry::typeInfo, uint32_t(item)));
    if (record == nullptr)
        return false;
    // A bought record named "Cap" with cost 500 and level 3 reads "~item~ Cap  ~cost~ 500  ~level~
    // 3 *BOUGHT* ". A longer line is cut to the capacity and still terminated.
    std::snprintf(out, capacity, "~item~ %s  ~cost~ %u  ~level~ %u%s", record->getName(), unsignedValue(record->cost),
                  unsignedValue(record->level),
                  boughtByCustomisationPlayer(services.customisation, uint32_t(item)) ? " *BOUGHT* " : "");
    return true;
}

qevo::QEerrno MarshalItemInfo::configure(const qevo::QeUIPropertySet& settings)
{
    // Set before the base call, so wrapping is the default here and the layout's own setting can
    // still turn it off.
    wrapping = true;
    OptionToggleSource::configure(settings);
    ItemInfoServices found;
    if (findItemInfoServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

uint32_t MarshalItemInfo::getItemCount(qevo::QeUIDataBinding&)
{
    // Counts the same record type that itemInfoText indexes, so the last option is the last
    // record.
    return services.store != nullptr ? services.store->count(&game::BuyableDatabaseEntry::typeInfo) : 0;
}

void MarshalItemInfo::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t)
{
    const auto* item = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    char text[kItemTextBytes];
    // With no line to show, out keeps the text it came with.
    if (item != nullptr && itemInfoText(services, *item, text, sizeof(text)))
        out.assign(text);
}

qevo::QEerrno MarshalItemInfo::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<MarshalItemInfo>(module, kName, made);
}

} // namespace ui

// ---- the driver grid and the trio toggles

namespace ui {

using qevo::qeUIHashName;

namespace {

constexpr uint32_t kLocalPlayers = 4;
// Fields arrive as hashes, so the names are hashed once here and matched as integers. The place in
// each table is the k that getText works with.
constexpr uint32_t kPlayerIdFields[kLocalPlayers] = {qeUIHashName("player_id[0]"), qeUIHashName("player_id[1]"),
                                                     qeUIHashName("player_id[2]"), qeUIHashName("player_id[3]")};
constexpr uint32_t kDriverFields[kLocalPlayers] = {qeUIHashName("driver[0]"), qeUIHashName("driver[1]"),
                                                   qeUIHashName("driver[2]"), qeUIHashName("driver[3]")};
constexpr uint32_t kModifierFields[kLocalPlayers] = {qeUIHashName("modifier[0]"), qeUIHashName("modifier[1]"),
                                                     qeUIHashName("modifier[2]"), qeUIHashName("modifier[3]")};
constexpr uint32_t kDriverHead = qeUIHashName("driver_head");
constexpr uint32_t kGridTextBytes = 256;
// A key of this length with its two angle brackets and terminator takes 131 of the 256 bytes in
// the grid's text buffer.
constexpr uint32_t kMaxShownName = 128;
constexpr const char* kButtonToken = "[button]";
// The pad and keyboard markups differ only in the character between the two tags: an A here, a
// double quote in the other.
constexpr const char* kPadMarkup = "{s:icons_driver_select}A{s:modifier_name_text}";
constexpr const char* kKeyboardMarkup = "{s:icons_driver_select}\"{s:modifier_name_text}";

int32_t fieldIndex(const uint32_t (&fields)[kLocalPlayers], uint32_t field)
{
    // -1 means the field is not in this table, which lets getText try one table after another.
    for (uint32_t k = 0; k < kLocalPlayers; ++k)
        if (fields[k] == field)
            return int32_t(k);
    return -1;
}

uint32_t kartField(uint32_t field)
{
    // A hash cannot be parsed for its number, so "kart[0]", "kart[1]" and so on are hashed in turn
    // until one matches. The result kKartImages means no match, so callers test for a smaller
    // value.
    for (uint32_t i = 0; i < UIMarshalDriverSelectGrid::kKartImages; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "kart[%u]", i);
        if (qeUIHashName(name) == field)
            return i;
    }
    return UIMarshalDriverSelectGrid::kKartImages;
}

// `text` with every "[button]" replaced by `markup`, cut to fit.
void replaceButtonToken(const char* text, const char* markup, char* out, uint32_t capacity)
{
    uint32_t at = 0;
    const size_t tokenLength = std::strlen(kButtonToken);
    // One byte is held back for the terminator, so capacity must be at least 1. "Hold [button]
    // now" with the markup "X" becomes "Hold X now".
    while (*text != '\0' && at + 1 < capacity) {
        if (std::strncmp(text, kButtonToken, tokenLength) == 0) {
            // The markup is copied without being scanned again, and an empty one simply removes
            // the token.
            for (const char* m = markup; *m != '\0' && at + 1 < capacity; ++m)
                out[at++] = *m;
            text += tokenLength;
        } else {
            out[at++] = *text++;
        }
    }
    out[at] = '\0';
}

const game::DatabaseStore* gameStore(void* context)
{
    // The context is the game module stored by findDriverGridServices. It is used without a null
    // test, so the functions and their context must be set together.
    const auto* game = static_cast<const game::GameModule*>(context);
    const game::DatabasesSystem* databases = game->getDatabases();
    return databases != nullptr ? databases->getStore() : nullptr;
}

const game::DriverInfoDatabaseEntry* gameDriver(void* context, int32_t driver)
{
    const game::DatabaseStore* store = gameStore(context);
    // driverAt answers -1 for a row without a driver; turning that into null here lets the lookups
    // below treat it as a missing record.
    if (store == nullptr || driver < 0)
        return nullptr;
    return static_cast<const game::DriverInfoDatabaseEntry*>(
        store->getAt(&game::DriverInfoDatabaseEntry::typeInfo, uint32_t(driver)));
}

bool gameLocalPlayer(void* context, int32_t localIndex, DriverGridPlayer* out)
{
    auto* game = static_cast<game::GameModule*>(context);
    game::PlayerSystem* players = game->getPlayerSystem();
    const game::Player* player = players != nullptr ? players->findPlayerByLocalIndex(localIndex) : nullptr;
    if (player == nullptr)
        return false;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    const MenuDevices* devices = manager != nullptr ? manager->getMenuDevices() : nullptr;
    // Without a device list or an input device the place is -1 and the kind an empty string. The
    // player is still reported as present, with the default device of DriverGridPlayer. The list
    // is asked for a name only when place is 0 or more, which implies it exists.
    const int32_t place = devices != nullptr && player->inputDevice != nullptr ? devices->find(player->inputDevice) : -1;
    const char* kind = place >= 0 ? devices->kindName(uint32_t(place)) : "";
    DriverGridPlayer shown;
    // Wheels count as pads, so they get the pad's button markup.
    if (std::strcmp(kind, "xinput_pad") == 0 || std::strcmp(kind, "xinput_wheel") == 0)
        shown.device = DriverGridPlayer::kPad;
    else if (std::strcmp(kind, "keyboard") == 0)
        shown.device = DriverGridPlayer::kKeyboard;
    *out = shown;
    return true;
}

const char* gameDriverNameKey(void* context, int32_t driver)
{
    const game::DriverInfoDatabaseEntry* entry = gameDriver(context, driver);
    const char* key = entry != nullptr && entry->name != nullptr ? entry->name->asText() : nullptr;
    // The name value's text comes first; a missing or empty one falls back to the record's own
    // name. Without a record the answer is null.
    return key != nullptr && key[0] != '\0' ? key : entry != nullptr ? entry->getName() : nullptr;
}

const char* gameDriverRecordName(void* context, int32_t driver)
{
    const game::DriverInfoDatabaseEntry* entry = gameDriver(context, driver);
    return entry != nullptr ? entry->getName() : nullptr;
}

const char* gameTeamModifierKey(void* context, int32_t driver)
{
    const game::DriverInfoDatabaseEntry* entry = gameDriver(context, driver);
    const game::DatabaseStore* store = gameStore(context);
    // The first kart listed for the driver decides the modifier; further karts are not looked at.
    if (entry == nullptr || store == nullptr || entry->kartNames.isEmpty() || entry->kartNames[0] == nullptr)
        return nullptr;
    const auto* kart = static_cast<const game::KartInfoDatabaseEntry*>(
        store->find(&game::KartInfoDatabaseEntry::typeInfo, entry->kartNames[0]));
    return kart != nullptr && kart->teamModifier != nullptr ? kart->teamModifier->asText() : nullptr;
}

const char* gameKartRecordName(void* context, uint32_t kart)
{
    const game::DatabaseStore* store = gameStore(context);
    const auto* entry =
        store != nullptr ? static_cast<const game::KartInfoDatabaseEntry*>(store->getAt(&game::KartInfoDatabaseEntry::typeInfo, kart))
                         : nullptr;
    return entry != nullptr ? entry->getName() : nullptr;
}

bool gameNoPowerups(void* context)
{
    const game::GameEventStructureFacade* events = static_cast<game::GameModule*>(context)->getEventStructure();
    char set[16] = {};
    // Without an event structure the answer is that there are no powerups, which hides the
    // modifier text.
    if (events == nullptr)
        return true;
    events->getPowerupSetName(set);
    // The compare is bounded by the buffer, so it stays inside the array even if the name fills it
    // without a terminator.
    return std::strncmp(set, "No Powerups", sizeof(set)) == 0;
}

const char* ownerLocalise(void*, const char* key)
{
    // The owner is looked up at each call. A null result makes the grid show the key itself in
    // angle brackets.
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

const qevo::QeSelection* driverEntriesOf(qevo::QeUIDataBinding& binding)
{
    return static_cast<const qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
}

} // namespace

qevo::QEerrno findDriverGridServices(DriverGridServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Filled as a local and handed over whole, so a failure leaves the caller's table as it was.
    DriverGridServices services;
    services.context = game;
    services.localPlayer = &gameLocalPlayer;
    services.driverNameKey = &gameDriverNameKey;
    services.driverRecordName = &gameDriverRecordName;
    services.teamModifierKey = &gameTeamModifierKey;
    services.kartRecordName = &gameKartRecordName;
    services.noPowerups = &gameNoPowerups;
    services.localise = &ownerLocalise;
    *out = services;
    return qevo::QE_OK;
}

qevo::QEerrno UIMarshalDriverSelectGrid::configure(const qevo::QeUIPropertySet&)
{
    DriverGridServices found;
    if (findDriverGridServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

uint32_t UIMarshalDriverSelectGrid::getItemCount(qevo::QeUIDataBinding& binding)
{
    const qevo::QeSelection* entries = driverEntriesOf(binding);
    return entries != nullptr ? entries->count() : 0;
}

int32_t UIMarshalDriverSelectGrid::driverAt(qevo::QeUIDataBinding& binding, int32_t row) const
{
    const qevo::QeSelection* entries = driverEntriesOf(binding);
    // Every row outside the list gives -1, which covers both a cursor left past the end and a
    // binding without a list.
    if (entries == nullptr || !entries->hasList() || row < 0 || uint32_t(row) >= entries->count())
        return -1;
    return entries->getList().numberAt(uint32_t(row));
}

// The cursor of a present local player; -1 without the player. Read straight from its
// selection: reading a cell moves no one's context.
int32_t UIMarshalDriverSelectGrid::selectionOf(int32_t localIndex)
{
    DriverGridPlayer player;
    // Only the player's presence matters here; the device filled in is not used.
    if (services.localPlayer == nullptr || !services.localPlayer(services.context, localIndex, &player))
        return -1;
    // The local index picks the quadrant's slot directly, so callers must keep it within 0-3.
    return selected[localIndex];
}

void UIMarshalDriverSelectGrid::playerIdText(uint32_t k, uint32_t row, char* out, uint32_t capacity)
{
    // k counts among the players whose cursor is on this row; it is not a local index. With local
    // players 0 and 2 both on row 5, k = 0 writes "lng_player1", k = 1 writes "lng_player3" and k
    // = 2 writes nothing, which leaves the caller's zeroed buffer empty.
    uint32_t matched = 0;
    for (int32_t localIndex = 0; localIndex < int32_t(kLocalPlayers); ++localIndex) {
        if (selectionOf(localIndex) != int32_t(row))
            continue;
        if (matched++ == k) {
            std::snprintf(out, capacity, "lng_player%i", int(localIndex) + 1);
            return;
        }
    }
}

void UIMarshalDriverSelectGrid::modifierText(qevo::QeUIDataBinding& binding, uint32_t k, char* out, uint32_t capacity)
{
    DriverGridPlayer player;
    // The early returns leave out untouched, and getText passes a zeroed buffer, so the cell comes
    // out empty.
    if ((services.noPowerups != nullptr && services.noPowerups(services.context)) || services.localPlayer == nullptr ||
        !services.localPlayer(services.context, int32_t(k), &player) || services.teamModifierKey == nullptr)
        return;
    // The modifier belongs to the driver under player k's own cursor, so it is the same whichever
    // row is being read.
    const char* key = services.teamModifierKey(services.context, driverAt(binding, selected[k]));
    if (key == nullptr)
        return;
    const char* text = services.localise != nullptr ? services.localise(services.context, key) : nullptr;
    char shown[kGridTextBytes];
    // With no translation the key is shown in angle brackets, up to 128 characters of it.
    if (text == nullptr)
        std::snprintf(shown, sizeof(shown), "<%.128s>", key);
    else
        std::snprintf(shown, sizeof(shown), "%s", text);
    // A player with neither device gets an empty markup, so the token disappears from the text.
    const char* markup = player.device == DriverGridPlayer::kPad        ? kPadMarkup
                         : player.device == DriverGridPlayer::kKeyboard ? kKeyboardMarkup
                                                                        : "";
    // Done after localising, because the token to replace stands in the translated text.
    replaceButtonToken(shown, markup, out, capacity);
}

void UIMarshalDriverSelectGrid::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // The row must lie within the list even for fields that do not depend on it; otherwise out
    // keeps what it held.
    if (currentRow < 0 || uint32_t(currentRow) >= getItemCount(binding))
        return;
    char text[kGridTextBytes] = {};
    int32_t k = fieldIndex(kPlayerIdFields, field);
    if (k >= 0) {
        playerIdText(uint32_t(k), uint32_t(currentRow), text, sizeof(text));
    } else if ((k = fieldIndex(kDriverFields, field)) >= 0) {
        // driver[k] follows player k's cursor, not the row being read. An absent player gives -1,
        // so no key is looked up and the text stays empty.
        const int32_t at = selectionOf(k);
        const char* key = at >= 0 && services.driverNameKey != nullptr
                              ? services.driverNameKey(services.context, driverAt(binding, at))
                              : nullptr;
        const char* name = key != nullptr && services.localise != nullptr ? services.localise(services.context, key) : nullptr;
        if (name != nullptr)
            std::snprintf(text, sizeof(text), "%s", name);
        else if (key != nullptr)
            std::snprintf(text, sizeof(text), "<%.*s>", int(kMaxShownName), key);
    } else if ((k = fieldIndex(kModifierFields, field)) >= 0) {
        modifierText(binding, uint32_t(k), text, sizeof(text));
    } else {
        // An unknown field leaves out as it came, while a known one with nothing to show goes on
        // to assign and clears it.
        return;
    }
    out.assign(text);
}

void UIMarshalDriverSelectGrid::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    if (currentRow < 0 || uint32_t(currentRow) >= getItemCount(binding))
        return;
    const char* name = nullptr;
    char picture[64];
    if (field == kDriverHead) {
        // Unlike driver[k], the portrait is that of the driver on the row being read.
        name = services.driverRecordName != nullptr ? services.driverRecordName(services.context, driverAt(binding, currentRow))
                                                    : nullptr;
        if (name == nullptr)
            return;
        std::snprintf(picture, sizeof(picture), "DriverPortraits.%s", name);
    } else {
        // kart[i] is the kart record at position i in the database, whatever the row.
        const uint32_t kart = kartField(field);
        name = kart < kKartImages && services.kartRecordName != nullptr ? services.kartRecordName(services.context, kart)
                                                                        : nullptr;
        if (name == nullptr)
            return;
        // The limit of 32 leaves 20 characters for the record name after "KartImages.", and the
        // hash is taken from the cut text.
        std::snprintf(picture, 32, "KartImages.%s", name);
    }
    *out = qeUIHashName(picture);
}

qevo::QEerrno UIMarshalDriverSelectGrid::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalDriverSelectGrid>(module, kName, made);
}

qevo::QEerrno UIMarshalDriverSelectToggles::configure(const qevo::QeUIPropertySet& settings)
{
    // step wraps regardless, so this default and the layout's setting show only through
    // isWrapping.
    wrapping = true;
    OptionToggleSource::configure(settings);
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game::GameModule::getInstance());
    if (manager == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // A pointer into the manager's data, so changes to the trio lists are seen at the next count
    // or step.
    data = &manager->getData();
    return qevo::QE_OK;
}

static TrioChoice* choiceOf(qevo::QeUIDataBinding& binding)
{
    return static_cast<TrioChoice*>(binding.value(sizeof(TrioChoice)));
}

uint32_t UIMarshalDriverSelectToggles::getItemCount(qevo::QeUIDataBinding& binding)
{
    const TrioChoice* choice = choiceOf(binding);
    // The quadrant comes from the bound choice and indexes the lists below, so a value out of
    // range counts as an empty list.
    if (data == nullptr || choice == nullptr || choice->quadrant >= ManagerData::kLocalPlayers)
        return 0;
    const uint32_t n = data->driverTrioLists[choice->quadrant].count;
    // Capped at the size of the id array, the same limit trioAtChoice keeps, so a position reached
    // by stepping can be looked up there.
    return n < TrioIdList::kMaxTrios ? n : TrioIdList::kMaxTrios;
}

// Both ends meet whatever the layout's "wrapping" says: the trio list is a ring.
bool UIMarshalDriverSelectToggles::step(qevo::QeUIDataBinding& binding, bool forward)
{
    TrioChoice* choice = choiceOf(binding);
    const uint32_t n = getItemCount(binding);
    if (choice == nullptr || n == 0)
        return false;
    // A position past the end, as after the list got shorter, counts as 0: with n = 3 and position
    // 7, forward goes to 1 and back goes to 2.
    const uint32_t from = choice->position < n ? choice->position : 0;
    const uint32_t to = forward ? (from + 1 < n ? from + 1 : 0) : (from > 0 ? from - 1 : n - 1);
    // Equal only for a one-item list already at 0, where the ring leads back to the same trio.
    if (to == choice->position)
        return false;
    choice->position = to;
    onSelectionChanged(binding, int32_t(to));
    return true;
}

bool UIMarshalDriverSelectToggles::increment(qevo::QeUIDataBinding& binding)
{
    // The base class would step the bound value as a plain integer; here it is a TrioChoice, so
    // step moves its position instead.
    return step(binding, true);
}

bool UIMarshalDriverSelectToggles::decrement(qevo::QeUIDataBinding& binding)
{
    return step(binding, false);
}

void UIMarshalDriverSelectToggles::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t)
{
    const TrioChoice* choice = choiceOf(binding);
    int32_t trio = 0;
    if (data == nullptr || choice == nullptr || !trioAtChoice(*data, *choice, &trio)) {
        // Cleared, not left alone, so the name of an earlier trio does not stay on the toggle.
        out.assign("");
        return;
    }
    game::GameValueCollection trios("trios", "TrioDefinition");
    // The id comes from the manager's list and is checked against the collection before the record
    // is read. An id outside it, or a record without a name, gives an empty text.
    const game::GameValue* name = trio >= 0 && trio < trios.getCount() ? trios.getRecord(trio).findValue("name") : nullptr;
    out.assign(name != nullptr && name->asText() != nullptr ? name->asText() : "");
}

qevo::QEerrno UIMarshalDriverSelectToggles::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalDriverSelectToggles>(module, kName, made);
}

} // namespace ui
