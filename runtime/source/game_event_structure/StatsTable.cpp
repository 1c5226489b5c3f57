// The five table definitions and the tables' serialised form.
#include "game_event_structure/StatsTable.h"

#include "base/core/streams/QeBinaryReader.h"
#include "base/core/streams/QeStream.h"

#include <cstring>

namespace game {

using qevo::QE_OK;
using qevo::QEerrno;

static const StatsTableDefinition kGlobalTable = {"lng_stats_category_global", 0, 7, 1, 1};
static const StatsTableDefinition kPersonalTable = {"lng_stats_category_personal", 2, 23, 1, 1};
static const StatsTableDefinition kTracksTable = {"lng_tracks", 3, 16, 2, 1};
static const StatsTableDefinition kTeamsTable = {"lng_teams", 4, 15, 4, 1};
static const StatsTableDefinition kPowerupsTable = {"lng_powerups", 6, 16, 2, 1};

const StatsTableDefinition* statsDefinitionOf(uint32_t kind)
{
    static const StatsTableDefinition* const byKind[kStatsKindCount] = {
        &kGlobalTable, &kPersonalTable, &kPersonalTable, &kTracksTable, &kTeamsTable, &kPowerupsTable, &kPowerupsTable,
    };
    return kind < kStatsKindCount ? byKind[kind] : nullptr;
}

StatsAccumulation statsRowAccumulation(uint32_t kind, uint32_t row)
{
    const StatsTableDefinition* definition = statsDefinitionOf(kind);
    if (definition == nullptr || row == 0 || row >= definition->rows)
        return kStatsNotCarried;
    if (definition == &kPersonalTable) {
        if (row == kStatsRowBestKingOfScreen)
            return kStatsKeepLargest;
        return row < kStatsRowEventLength ? kStatsAdd : kStatsNotCarried;
    }
    return kStatsAdd;
}

StatsTable::StatsTable(const StatsTableDefinition& definition)
    : definition(definition), rows(definition.rows), columns(definition.columns)
{
}

void StatsTable::clear()
{
    for (float& cell : cells)
        cell = 0.0f;
}

// Cells go through the stream as one block, each packed little-endian on its own.
QEerrno StatsTable::write(qevo::QeStream& stream) const
{
    uint8_t block[8 + kMaxCells * 4];
    const uint32_t words[2] = {definition.version, cellCount()};
    for (uint32_t i = 0; i < 2 + cellCount(); ++i) {
        uint32_t word = i < 2 ? words[i] : 0;
        if (i >= 2)
            memcpy(&word, &cells[i - 2], 4);
        for (uint32_t b = 0; b < 4; ++b)
            block[4 * i + b] = uint8_t(word >> (8 * b));
    }
    return stream.write(block, getSaveSize());
}

QEerrno StatsTable::read(qevo::QeStream& stream)
{
    clear();
    qevo::QeBinaryReader in(&stream);
    uint32_t version = 0, count = 0;
    QEerrno err = in.readU32(&version);
    if (err != QE_OK)
        return err;
    if (version != definition.version)
        return kBadTable;
    err = in.readU32(&count);
    if (err != QE_OK)
        return err;
    if (count != cellCount())
        return kBadTable;
    uint8_t block[kMaxCells * 4];
    err = stream.readExact(block, count * 4);
    if (err != QE_OK)
        return err;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
                              uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
        memcpy(&cells[i], &word, 4);
    }
    return QE_OK;
}

} // namespace game
