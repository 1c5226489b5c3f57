// The single-player marshals. A bound value that cannot be read leaves the texts empty and the
// pictures the empty name's hash.
#include "ui/controls/PlayerMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/BannerDatabaseEntries.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/GamerPictureSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/UIManager.h"
#include "ui/controls/MarshalFactory.h"
#include "ui/controls/MenuDevices.h"
#include "ui/controls/PlayerListControls.h"

#include <cstdio>

namespace ui {

using game::Player;
using qevo::qeUIHashName;

namespace {

// Field hashes shared by the text and picture queries. "driver" serves both: as a text it is the
// driver entry's name, as a picture the portrait.
constexpr uint32_t kLabel = qeUIHashName("label");
constexpr uint32_t kName = qeUIHashName("name");
constexpr uint32_t kPageLeft = qeUIHashName("page_left_button");
constexpr uint32_t kPageRight = qeUIHashName("page_right_button");
constexpr uint32_t kLed = qeUIHashName("led");
constexpr uint32_t kDriver = qeUIHashName("driver");
constexpr uint32_t kSlogan = qeUIHashName("slogan");
constexpr uint32_t kBanner = qeUIHashName("banner");
constexpr uint32_t kBannerLight = qeUIHashName("banner_light");
// Room for the prefix, the name and the end: "DriverPortraits." takes 16 characters, which leaves
// 79 for the entry's name. A longer one would be cut and hash to a different picture.
constexpr uint32_t kPortraitBytes = 96;
constexpr uint32_t kDisplayNameBytes = 64; // 63 characters and the end

// Local indices count from 0 and labels from 1: index 0 gives "lng_player1". An index of -1 gives
// "lng_player0", as nothing is checked here.
void labelOf(int32_t localIndex, qevo::QeUIString& out)
{
    char text[32];
    std::snprintf(text, sizeof(text), "lng_player%i", int(localIndex) + 1);
    out.assign(text);
}

// Leaves `out` alone without a player system, so callers must empty it first, as the three text
// functions below do.
void nameOf(const PlayerMarshalServices& services, const Player& player, qevo::QeUIString& out)
{
    if (services.players == nullptr)
        return;
    char name[kDisplayNameBytes] = {};
    services.players->getDisplayName(player, name, sizeof(name));
    out.assign(name);
}

// The entry of the player's driver; null without a choice, a store, or that entry.
const game::DriverInfoDatabaseEntry* driverOf(const PlayerMarshalServices& services, const Player& player)
{
    // Both "no choice" forms, a negative value and `kNoDriver`, are turned away before the
    // conversion to unsigned, which would make -1 a huge index.
    if (services.store == nullptr || player.driverChoice < 0 || player.driverChoice == Player::kNoDriver)
        return nullptr;
    return static_cast<const game::DriverInfoDatabaseEntry*>(
        services.store->getAt(&game::DriverInfoDatabaseEntry::typeInfo, uint32_t(player.driverChoice)));
}

// The content entry at a profile's chosen index; null without a choice, a store or that entry.
template <class Entry>
const Entry* chosenEntry(const PlayerMarshalServices& services, int32_t index)
{
    // The type info asked of the store and the type of the cast both come from `Entry`, so they
    // cannot drift apart. A negative index means no choice and must not reach the unsigned
    // conversion.
    if (services.store == nullptr || index < 0)
        return nullptr;
    return static_cast<const Entry*>(services.store->getAt(&Entry::typeInfo, uint32_t(index)));
}

// A player may have no unlockables component; that counts the same as having chosen no slogan.
const game::SlogansDatabaseEntry* sloganOf(const PlayerMarshalServices& services, const Player& player)
{
    const game::UnlockablesProfileComponent* unlockables = player.getUnlockables();
    return unlockables != nullptr ? chosenEntry<game::SlogansDatabaseEntry>(services, unlockables->selectedSlogan) : nullptr;
}

// The banner picture chosen in the profile, in its plain or light form; a picture without a
// texture of that form is named by its entry.
uint32_t bannerOf(const PlayerMarshalServices& services, const Player& player, bool light)
{
    const game::UnlockablesProfileComponent* unlockables = player.getUnlockables();
    const auto* banner =
        unlockables != nullptr ? chosenEntry<game::BannerPicutreDatabaseEntry>(services, unlockables->selectedBanner) : nullptr;
    if (banner == nullptr)
        return qeUIHashName("");
    // The fallback is to the entry's name, not to the other form: a banner with a plain texture
    // but no light one gives the entry's name for "banner_light".
    const char* texture = light ? banner->textureLight : banner->texture;
    return qeUIHashName(texture != nullptr && texture[0] != '\0' ? texture : banner->getName());
}

// A local player who shows its platform picture: the picture once it is loaded, the empty
// portrait until then.
uint32_t gamerPictureOf(const PlayerMarshalServices& services, const Player& player)
{
    // The slot is looked up by the player's slot index, but the picture is named by the slot's own
    // `playerIndex`: 2 there gives "GamerPics.2". The two numbers need not be equal.
    const game::GamerPictureSlot* slot = services.pictures != nullptr ? services.pictures->getSlot(player.slotIndex) : nullptr;
    if (slot == nullptr || slot->fetchState != game::GAMER_PICTURE_LOADED)
        return qeUIHashName("DriverPortraits.Null");
    char name[kPortraitBytes];
    std::snprintf(name, sizeof(name), "GamerPics.%d", int(slot->playerIndex));
    return qeUIHashName(name);
}

// Accepts a null player, so callers can pass a lookup's result straight in. The platform picture
// comes first, and only for a profile player with `gamerPicture` set; while it loads, the empty
// portrait shows and the chosen driver is not tried.
uint32_t portraitOf(const PlayerMarshalServices& services, const Player* player)
{
    if (player != nullptr && player->getKind() == Player::eTypeProfile && player->gamerPicture != 0)
        return gamerPictureOf(services, *player);
    const game::DriverInfoDatabaseEntry* driver = player != nullptr ? driverOf(services, *player) : nullptr;
    if (driver == nullptr)
        return qeUIHashName("");
    char name[kPortraitBytes];
    std::snprintf(name, sizeof(name), "DriverPortraits.%s", driver->getName());
    return qeUIHashName(name);
}

} // namespace

// Each service may be null on its own, and the functions below test the ones they use. The
// marshals call this for each query and keep none of the pointers.
PlayerMarshalServices gamePlayerMarshalServices()
{
    game::GameModule* game = game::GameModule::getInstance();
    PlayerMarshalServices services;
    services.players = game != nullptr ? game->getPlayerSystem() : nullptr;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    services.devices = manager != nullptr ? manager->getMenuDevices() : nullptr;
    const game::DatabasesSystem* databases = game != nullptr ? game->getDatabases() : nullptr;
    services.store = databases != nullptr ? databases->getStore() : nullptr;
    services.pictures = game != nullptr ? game->findSystem<game::GamerPictureSystem>() : nullptr;
    return services;
}

// A field that is unknown, or whose data is missing, keeps the empty text set first, so a reused
// string never shows the previous player's value.
void playerSlotText(const PlayerMarshalServices& services, const Player* player, uint32_t field, qevo::QeUIString& out)
{
    out.assign("");
    if (player == nullptr)
        return;
    if (field == kLabel) {
        labelOf(player->getLocalIndex(), out);
    } else if (field == kName) {
        nameOf(services, *player, out);
    } else if (field == kDriver) {
        if (const game::DriverInfoDatabaseEntry* driver = driverOf(services, *player))
            out.assign(driver->getName());
    } else if ((field == kPageLeft || field == kPageRight) && player->inputDevice != nullptr && services.devices != nullptr) {
        // A negative place means the device is not in the menu's list, and no glyph is shown. It
        // must be tested before the unsigned conversion. For a pad the left button gives "G" and
        // the right one "H".
        const int32_t place = services.devices->find(player->inputDevice);
        if (place >= 0)
            out.assign(pageButtonGlyph(services.devices->kindName(uint32_t(place)), field == kPageRight));
    }
}

void playerIndexText(const PlayerMarshalServices& services, int32_t localIndex, uint32_t field, qevo::QeUIString& out)
{
    out.assign("");
    // The label is made from the index alone, so a place nobody has taken still gets its number;
    // only the name needs a player to be found.
    if (field == kLabel) {
        labelOf(localIndex, out);
    } else if (field == kName && services.players != nullptr) {
        if (const Player* player = services.players->findPlayerByLocalIndex(localIndex))
            nameOf(services, *player, out);
    }
}

uint32_t playerIndexPicture(const PlayerMarshalServices& services, int32_t localIndex, uint32_t field)
{
    // A failed lookup passes null on, and portraitOf() turns that into the empty name's hash.
    if (field == kDriver)
        return portraitOf(services, services.players != nullptr ? services.players->findPlayerByLocalIndex(localIndex) : nullptr);
    if (field != kLed)
        return qeUIHashName("");
    char name[32];
    // Like the label, the light counts from 1 and does not ask whether a player exists: index 0
    // gives "PlayerLed.1", and -1 gives "PlayerLed.0".
    std::snprintf(name, sizeof(name), "PlayerLed.%u", unsigned(localIndex + 1));
    return qeUIHashName(name);
}

// A negative viewport is turned away here, before the lookup, so both viewport functions treat it
// as having no player.
static const Player* viewportPlayer(const PlayerMarshalServices& services, int32_t viewport)
{
    return services.players != nullptr && viewport >= 0 ? services.players->findPlayerByController(viewport) : nullptr;
}

// Unlike playerIndexText(), every field here needs a player, the label included. The label uses
// the player's local index and not the viewport: if viewport 0 belongs to local index 2, it reads
// "lng_player3".
void playerViewportText(const PlayerMarshalServices& services, int32_t viewport, uint32_t field, qevo::QeUIString& out)
{
    out.assign("");
    const Player* player = viewportPlayer(services, viewport);
    if (player == nullptr)
        return;
    if (field == kLabel) {
        labelOf(player->getLocalIndex(), out);
    } else if (field == kName) {
        nameOf(services, *player, out);
    } else if (field == kSlogan) {
        if (const game::SlogansDatabaseEntry* slogan = sloganOf(services, *player))
            out.assign(slogan->text);
    }
}

uint32_t playerViewportPicture(const PlayerMarshalServices& services, int32_t viewport, uint32_t field)
{
    const Player* player = viewportPlayer(services, viewport);
    // This test comes before the field is looked at, so a viewport without a player shows no "led"
    // either, though playerIndexPicture() would give one for a bare index.
    if (player == nullptr)
        return qeUIHashName("");
    if (field == kBanner || field == kBannerLight)
        return bannerOf(services, *player, field == kBannerLight);
    // The banners are the only pictures special to viewports. The rest go by the player's local
    // index, so "driver" finds the player a second time through that index.
    return playerIndexPicture(services, player->getLocalIndex(), field);
}

void PlayerMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // The bound value is the player object itself. A null value is passed on, as playerSlotText()
    // then leaves the text empty.
    playerSlotText(gamePlayerMarshalServices(), static_cast<const Player*>(binding.value(sizeof(Player))), field, out);
}

qevo::QEerrno PlayerMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    // `kName` here is the class's registered type name, not the "name" field hash above, because
    // the member hides it.
    return registerMarshalClass<PlayerMarshal>(module, kName, made);
}

void PlayerIndexMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const auto* index = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    // The text must be emptied here, since playerIndexText(), which does so otherwise, is not
    // reached without an index to read.
    if (index == nullptr) {
        out.assign("");
        return;
    }
    playerIndexText(gamePlayerMarshalServices(), *index, field, out);
}

// Writes `out` on both paths, so the caller gets a defined hash even when the binding gives
// nothing to read.
void PlayerIndexMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const auto* index = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    *out = index != nullptr ? playerIndexPicture(gamePlayerMarshalServices(), *index, field) : qeUIHashName("");
}

qevo::QEerrno PlayerIndexMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<PlayerIndexMarshal>(module, kName, made);
}

void PlayerViewportIndexMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // The bound integer has the same type as PlayerIndexMarshal's but another meaning, a viewport
    // index. Binding one kind of index to the other marshal would compile and could show the wrong
    // player.
    const auto* viewport = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    if (viewport == nullptr) {
        out.assign("");
        return;
    }
    playerViewportText(gamePlayerMarshalServices(), *viewport, field, out);
}

// An unreadable binding and a viewport without a player give the same result, the empty name's
// hash, so the two cannot be told apart from the picture.
void PlayerViewportIndexMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const auto* viewport = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    *out = viewport != nullptr ? playerViewportPicture(gamePlayerMarshalServices(), *viewport, field)
                               : qeUIHashName("");
}

qevo::QEerrno PlayerViewportIndexMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<PlayerViewportIndexMarshal>(module, kName, made);
}

} // namespace ui
