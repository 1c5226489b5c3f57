// The statistics screen's game values, published under the names its package binds: "stats_rows"
// (a selection over the shown tab's rows) and each slot's "stats_title_N" and "stats_value_N",
// N 0 to 6. The slots show the selected row in slot 1, the row before it in slot 0 and the next
// ones below, so the layout's highlight on the second slot is the selection. The rows are the
// statistics list of the player who owns the front end (tables, badges, accessory packs). Every
// block points into this object, so it withdraws them before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "gameplay/players/StatsListContent.h"
#include "ui/controls/StatsControls.h"

#include <cstdint>

namespace ui {

class StatsBlocks {
public:
    static constexpr uint32_t kSlots = 7;
    static constexpr uint32_t kTextBytes = 160;
    enum Column : uint32_t { kColumnTitle = 0, kColumnValue = 1, kColumnCount = 2 };

    StatsBlocks();
    ~StatsBlocks(); // withdraw()
    StatsBlocks(const StatsBlocks&) = delete;
    StatsBlocks& operator=(const StatsBlocks&) = delete;

    // 0 once every block is published; else the first refusal's code. Publishing twice publishes
    // nothing new.
    qevo::QEerrno publish();
    void withdraw();

    // The list rebuilt through `services` and shown on its first tab from its first row; false
    // (an empty list) when the services cannot build it.
    bool open(const StatsScreenServices& services);
    // The next or the previous tab from its first row; false, and no move, past the last or the
    // first tab.
    bool moveTab(bool next);
    // The slots' texts from the selection as it stands.
    void refresh();

    uint32_t getTab() const { return content.tab; }
    uint32_t getRowCount() const { return rows.rows; }
    uint32_t getSelected() const { return selection.getIndex(); }
    // The texts of a row of the shown tab; "" past the rows.
    void rowText(uint32_t row, Column column, char* out, uint32_t capacity) const;
    const char* getSlotText(uint32_t slot, Column column) const; // "" past the slots
    const game::StatsListContent& getContent() const { return content; }

private:
    class RowList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return rows; }
        uint32_t rows = 0;
    };
    void showTab();
    qevo::QEerrno publishSlotBlocks();

    StatsScreenServices services;
    game::StatsListContent content;
    RowList rows;
    qevo::QeSelection selection;
    char texts[kSlots][kColumnCount][kTextBytes] = {};
    const char* shown[kSlots][kColumnCount] = {}; // what each slot's block points at
    bool published = false;
};

} // namespace ui
