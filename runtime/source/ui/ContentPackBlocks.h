// The content-pack screen's game values, published under the names its package binds: "dlc_rows"
// (a selection over the shown category's packs) and the four shown rows' "dlc_title_N",
// "dlc_description_N" and "dlc_owned_N" (N 0 to 3; every listed pack is owned). The shown rows
// start at the first pack and move only when the selection leaves them. Every block points into this object, so it withdraws
// them before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "ui/controls/ContentPackControls.h"

#include <cstdint>

namespace ui {

class ContentPackBlocks {
public:
    static constexpr uint32_t kSlots = 4;
    enum Column : uint32_t { kColumnTitle, kColumnDescription, kColumnOwned, kColumnCount };

    ContentPackBlocks();
    ~ContentPackBlocks(); // withdraw()
    ContentPackBlocks(const ContentPackBlocks&) = delete;
    ContentPackBlocks& operator=(const ContentPackBlocks&) = delete;

    qevo::QEerrno publish(); // 0 once every block is published; else the first refusal's code
    void withdraw();

    // The catalogue's packs (at most its 32 entries), shown on the track packs.
    void take(const ContentPackCatalogue& catalogue);
    // The track packs (ContentPackEntry::kTracks) or the accessory packs; another category shows
    // none. The selection goes back to the first.
    void showCategory(int32_t category);
    int32_t getCategory() const { return category; }
    bool refresh(); // the shown rows from the selection as it stands; true when they moved

    uint32_t getRowCount() const { return names.rows; }
    const char* getRowText(uint32_t row, Column column) const; // "" past the rows

private:
    class NameList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return rows; }
        const char* textAt(uint32_t index) const override { return index < rows ? entries[index]->title : ""; }
        const ContentPackEntry* entries[ContentPackCatalogue::kMaxEntries] = {};
        uint32_t rows = 0;
    };

    ContentPackCatalogue catalogue;
    int32_t category = ContentPackEntry::kTracks;
    NameList names;
    qevo::QeSelection selection;
    uint32_t first = ~0u;
    const char* slotShown[kSlots][kColumnCount] = {};
    bool published = false;
};

} // namespace ui
