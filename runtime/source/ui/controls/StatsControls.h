// The statistics screen: "StatsControl" builds the list content for the player who owns the
// front end (statistics tables, badges, accessory packs in three tabs) and publishes it as
// "stats"; "StatsMarshal" gives the current row's title, value and badge icon; "StatsListRow"
// shows whether the accessory pack on its row is unlocked. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/players/StatsListContent.h"
#include "ui/controls/DataSourceFamilies.h"
#include "ui/controls/GameControl.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class Player;
class UnlockSystem;
} // namespace game

namespace ui {

// What the screen reaches of the game; a missing hook answers "nothing".
struct StatsScreenServices {
    void* context = nullptr;
    // Rebuilds `content` for the front end's player; false without the statistics manager.
    bool (*build)(void* context, game::StatsListContent* content) = nullptr;
    const game::UnlockSystem* unlocks = nullptr; // the trios' requirements
    const char* (*localise)(void* context, const char* key) = nullptr; // null: no text
};
// The game module's: 22 without the game module.
qevo::QEerrno findStatsScreenServices(StatsScreenServices* out);

// Whether the trio at list place `place` is unlocked for the content's player (true outside the
// trio tab, where every row is enabled).
bool statsRowEnabled(const game::StatsListContent& content, uint32_t place);

// The "title" or "value" text of list row `row` into `out`; false, out untouched, for another
// field. Empty without the content's player.
bool statsRowText(const StatsScreenServices& services, const game::StatsListContent& content, uint32_t row,
                  uint32_t field, char* out, uint32_t capacity);

class StatsControl final : public GameControl<StatsControl, qevo::QeUINodeBase, qevo::qeFourCC("STAT")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "StatsControl"
    static constexpr const char* kBlockName = "stats";
    using GameControl::GameControl;
    ~StatsControl() override; // "stats" withdrawn when published
    // 22 without the game module or the UI module; builds and publishes the content.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate", "next", "previous", "refresh".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const StatsScreenServices& services);
    const game::StatsListContent& getContent() const { return content; }

private:
    void rebuild();
    void highlightTab();

    StatsScreenServices services;
    game::StatsListContent content;
    bool published = false;
};

// A list row that tells the layout whether its trio is unlocked.
class StatsListRow final : public GameControl<StatsListRow, qevo::QeUIListRow, qevo::qeFourCC("STLR")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "StatsListRow", parent UIListRow
    using GameControl::GameControl;
    void setHighlighted(bool on) override;
    // "reset_highlight".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void setContent(const game::StatsListContent* given) { content = given; }

private:
    bool enabledRow();
    const game::StatsListContent* content = nullptr; // null: the published "stats"
};

// Bound to "stats".
class StatsMarshal final : public SingleSelectionListSource {
public:
    static constexpr const char* kName = "StatsMarshal";
    // 22 without the game module.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setServices(const StatsScreenServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    // "icon" on the badge tab: "AwardBadge.<image>".
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    StatsScreenServices services;
};

} // namespace ui
