// The content-pack screen's texts: the catalogue copied into this object, which the published
// blocks point into, so a binding never reads a freed text.
#include "ui/ContentPackBlocks.h"

#include "base/core/QeTrace.h"
#include "ui/ShownRows.h"


namespace ui {

namespace {

constexpr const char* kRowList = "dlc_rows";
constexpr const char* kColumnBlocks[ContentPackBlocks::kColumnCount] = {"dlc_title", "dlc_description", "dlc_owned"};
constexpr const char* kOwned = "Owned";

} // namespace

ContentPackBlocks::ContentPackBlocks() : selection(names)
{
    selection.wrap = false;
    for (auto& slot : slotShown)
        for (const char*& text : slot)
            text = "";
}

ContentPackBlocks::~ContentPackBlocks()
{
    withdraw();
}

qevo::QEerrno ContentPackBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    qevo::QEerrno err = registry.addBuffer(kRowList, &selection);
    if (err == qevo::QE_OK)
        err = publishShownRows(kColumnBlocks, kColumnCount, kSlots, &slotShown[0][0]);
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The content packs' game values not all published (%d)\n", int(err));
    return err;
}

void ContentPackBlocks::withdraw()
{
    if (!published)
        return;
    published = false;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    registry.removeSelection(&selection);
    withdrawShownRows(kColumnBlocks, kColumnCount, kSlots);
}

void ContentPackBlocks::take(const ContentPackCatalogue& given)
{
    catalogue = given;
    if (catalogue.count > ContentPackCatalogue::kMaxEntries)
        catalogue.count = ContentPackCatalogue::kMaxEntries;
    showCategory(ContentPackEntry::kTracks);
}

void ContentPackBlocks::showCategory(int32_t shown)
{
    category = shown;
    names.rows = 0;
    for (uint32_t i = 0; i < catalogue.count; ++i) {
        // The "other" category belongs to neither tab.
        if (shown == ContentPackEntry::kOther || catalogue.entries[i].category != shown)
            continue;
        names.entries[names.rows++] = &catalogue.entries[i];
    }
    selection.setIndex(0);
    first = ~0u;
    refresh();
}

bool ContentPackBlocks::refresh()
{
    const uint32_t top = firstShownRow(first, selection.getIndex(), kSlots);
    if (top == first)
        return false;
    first = top;
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        for (uint32_t column = 0; column < kColumnCount; ++column)
            slotShown[slot][column] = getRowText(first + slot, Column(column));
    return true;
}

const char* ContentPackBlocks::getRowText(uint32_t row, Column column) const
{
    if (row >= names.rows)
        return "";
    switch (column) {
    case kColumnTitle: return names.entries[row]->title;
    case kColumnDescription: return names.entries[row]->description;
    case kColumnOwned: return kOwned;
    default: return "";
    }
}

} // namespace ui
