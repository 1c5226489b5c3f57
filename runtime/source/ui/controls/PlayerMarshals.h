// The marshals that show one player: "ui::PlayerMarshal" bound to the player itself,
// "ui::PlayerIndexMarshal" bound to a local index and "ui::PlayerViewportIndexMarshal" bound to a
// viewport index (the player's rank among the local players). Fields are named by the hash of their text;
// every text starts empty, every picture is the hash of its name (that of "" for none). Update thread.
#pragma once
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class DatabaseStore;
class GamerPictureSystem;
class Player;
class PlayerSystem;
} // namespace game

namespace ui {

class MenuDevices;

// What the marshals read: the game's in the game, a test's own in tests.
struct PlayerMarshalServices {
    game::PlayerSystem* players = nullptr;
    const MenuDevices* devices = nullptr; // null: no device kinds, so no page glyphs
    const game::DatabaseStore* store = nullptr; // the drivers; null: no driver names or portraits
    game::GamerPictureSystem* pictures = nullptr; // null: no platform picture is ever ready
};
PlayerMarshalServices gamePlayerMarshalServices();

// "label" ("lng_player%i" of the local index + 1), "name" (the display name), "driver" (the name
// of the player's driver entry), and for a player on a device "page_left_button"/
// "page_right_button" (the device kind's glyph).
void playerSlotText(const PlayerMarshalServices& services, const game::Player* player, uint32_t field,
                    qevo::QeUIString& out);
// "label" (also without such a player) and "name" of the local player `localIndex`.
void playerIndexText(const PlayerMarshalServices& services, int32_t localIndex, uint32_t field, qevo::QeUIString& out);
// "led": "PlayerLed.%u" of `localIndex` + 1; "driver": the portrait of the local player
// `localIndex` ("DriverPortraits.<driver entry's name>"); any other field, or no such player or
// driver: the hash of "".
uint32_t playerIndexPicture(const PlayerMarshalServices& services, int32_t localIndex, uint32_t field);

// "label", "name" and "slogan" (the text of the slogan chosen in the profile) of the local player
// whose viewport index is `viewport`; empty without one.
void playerViewportText(const PlayerMarshalServices& services, int32_t viewport, uint32_t field, qevo::QeUIString& out);
// "led", "driver", "banner" and "banner_light" (the chosen banner picture's texture of that form)
// of that player; the hash of "" without one.
uint32_t playerViewportPicture(const PlayerMarshalServices& services, int32_t viewport, uint32_t field);

class PlayerMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "ui::PlayerMarshal";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

class PlayerIndexMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "ui::PlayerIndexMarshal";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

class PlayerViewportIndexMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "ui::PlayerViewportIndexMarshal";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

} // namespace ui
