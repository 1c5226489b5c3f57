// The headless screens' content packs: the catalogue's packs by category, each owned.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeTrace.h"
#include "ui/HeadlessScreens.h"

namespace ui {

// The blocks take the catalogue before the tab is shown, because showContentPackCategory counts
// and traces its rows from them. Each visit starts on the tracks tab.
void HeadlessScreens::openContentPacks()
{
    ContentPackCatalogue catalogue;
    readContentPackCatalogue(&catalogue);
    contentPackBlocks.take(catalogue);
    openFrontEndScreen(kContentPacksScreen);
    qevo::qeTraceChannel("UI", "Content packs: %u in the catalogue\n", unsigned(catalogue.count));
    showContentPackCategory(ContentPackEntry::kTracks);
}

// Serves both the opening and each tab switch. Any category other than kTracks is traced and
// signalled as the accessories.
void HeadlessScreens::showContentPackCategory(int32_t category)
{
    contentPackBlocks.showCategory(category);
    const bool tracks = category == ContentPackEntry::kTracks;
    qevo::qeTraceChannel("UI", "Content packs: the %s, %u packs\n", tracks ? "track packs" : "accessory packs",
                         unsigned(contentPackBlocks.getRowCount()));
    for (uint32_t row = 0; row < contentPackBlocks.getRowCount(); ++row)
        qevo::qeTraceChannel("UI", "Content pack row %u: %s | %s | %s\n", unsigned(row + 1),
                             contentPackBlocks.getRowText(row, ContentPackBlocks::kColumnTitle),
                             contentPackBlocks.getRowText(row, ContentPackBlocks::kColumnDescription),
                             contentPackBlocks.getRowText(row, ContentPackBlocks::kColumnOwned));
    // Hashed at the first call and kept for the run. The signal moves the layout to the tab whose
    // rows the blocks now hold; while the screen is not loaded only the rows change.
    static const uint32_t kTracksTab = qevo::qeUIHashName("catTracks");
    static const uint32_t kAccessoriesTab = qevo::qeUIHashName("catAccessoryPacks");
    if (qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen(kContentPacksScreen) : nullptr)
        screen->emitSignal(tracks ? kTracksTab : kAccessoriesTab);
}

// Called at each update while the screen is up. The two flags must differ for a switch, so
// pressing both keys at once changes nothing, while the refresh runs either way.
void HeadlessScreens::followContentPacks(bool leftPressed, bool rightPressed)
{
    // Two tabs: Left and Right each switch to the other.
    if (leftPressed != rightPressed)
        showContentPackCategory(contentPackBlocks.getCategory() == ContentPackEntry::kTracks ? ContentPackEntry::kAccessories
                                                                                            : ContentPackEntry::kTracks);
    contentPackBlocks.refresh();
}

} // namespace ui
