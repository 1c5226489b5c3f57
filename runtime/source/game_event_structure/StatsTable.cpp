// The five table definitions and the tables' serialised form.
#include "game_event_structure/StatsTable.h"

#include "base/core/streams/QeBinaryReader.h"
#include "base/core/streams/QeBinaryWriter.h"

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

StatsTable::StatsTable(const StatsTableDefinition& definition) : definition(definition) {}

void StatsTable::clear()
{
    for (float& cell : cells)
        cell = 0.0f;
}

float StatsTable::getCell(uint32_t row, uint32_t column) const
{
    return row < definition.rows && column < definition.columns ? cells[row * definition.columns + column] : 0.0f;
}

void StatsTable::setCell(uint32_t row, uint32_t column, float value)
{
    if (row < definition.rows && column < definition.columns)
        cells[row * definition.columns + column] = value;
}

QEerrno StatsTable::write(qevo::QeStream& stream) const
{
    qevo::QeBinaryWriter out(&stream);
    QEerrno err = out.writeU32(definition.version);
    if (err == QE_OK)
        err = out.writeU32(cellCount());
    for (uint32_t i = 0; i < cellCount() && err == QE_OK; ++i)
        err = out.writeF32(cells[i]);
    return err;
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
    for (uint32_t i = 0; i < count && err == QE_OK; ++i)
        err = in.readF32(&cells[i]);
    return err;
}

} // namespace game
