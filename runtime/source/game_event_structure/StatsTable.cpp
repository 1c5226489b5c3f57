// The five table definitions and the tables' serialised form.
#include "game_event_structure/StatsTable.h"

#include "base/core/streams/QeBinaryReader.h"
#include "base/core/streams/QeStream.h"

#include <cstring>

namespace game {

using qevo::QE_OK;
using qevo::QEerrno;

namespace {

// Fills row 0 of all the tables, so real rows count from 1, and also answers getRowDefinition for
// a row past the end. Its mask of 0 keeps it out of the displayed counts.
constexpr StatsRowDefinition kInvalidRow = {"INVALID", kStatsFormatCount, kStatsNotCarried, 0};

// The default mask of 1 shows column 0 alone, which is all a one-column table has; tables with
// more columns pass a wider mask.
constexpr StatsRowDefinition counted(const char* name, uint32_t mask = 1)
{
    return {name, kStatsFormatCount, kStatsAdd, mask};
}
constexpr StatsRowDefinition timed(const char* name)
{
    return {name, kStatsFormatTime, kStatsAdd, 1};
}
// The race-result rows of the personal table: kept for the race's end, never shown or carried.
constexpr StatsRowDefinition hidden(const char* name, uint32_t format = kStatsFormatCount)
{
    return {name, format, kStatsNotCarried, 0};
}

constexpr StatsRowDefinition kGlobalRows[] = {
    kInvalidRow,
    counted("lng_stats_races"),
    counted("lng_stats_overtakes"),
    counted("lng_stats_powerupsused"),
    timed("lng_stats_timedriving"),
    counted("lng_stats_pitstops"),
    counted("lng_stats_totalunlocks"),
};

// An entry's position is its row number in StatsPersonalRow: "lng_stats_distance" sits at index 3,
// which is kStatsRowDistance. Cells are saved by position too, so reordering entries would give
// old saved values to other rows, and neither the version nor the cell count would show it.
constexpr StatsRowDefinition kPersonalRows[] = {
    kInvalidRow,
    timed("lng_stats_timedriving"),
    timed("lng_stats_timefirst"),
    {"lng_stats_distance", kStatsFormatDistance, kStatsAdd, 1},
    {"lng_stats_bestkingofscreen", kStatsFormatCount, kStatsKeepLargest, 1},
    counted("lng_stats_timesdamaged"),
    counted("lng_stats_racinglineboostcount"),
    timed("lng_stats_time_boosting"),
    timed("lng_stats_time_slipstreaming"),
    counted("lng_stats_shortcuts"),
    timed("lng_stats_timenocollision"),
    counted("lng_stats_overtakes"),
    counted("lng_stats_pitstops"),
    counted("lng_stats_badgecount"),
    timed("lng_stats_timeinair"),
    timed("lng_stats_timeoffroad"),
    hidden("EventLength", kStatsFormatTime),
    hidden("AvatarIndex"),
    hidden("FinishPosition"),
    hidden("ChampionshipID"),
    hidden("EventID"),
    hidden("RaceMode"),
    hidden("OnlineMode"),
};
static_assert(sizeof(kPersonalRows) / sizeof(kPersonalRows[0]) == kStatsPersonalRows);
// Compares the accumulation rule of each row and nothing else. Two adding rows that trade places
// still pass, so the order has to be kept by hand.
constexpr bool personalRulesAgree()
{
    for (uint32_t row = 0; row < kStatsPersonalRows; ++row)
        if (kPersonalRows[row].accumulation != statsPersonalAccumulation(row))
            return false;
    return true;
}
static_assert(personalRulesAgree(), "the statistics fold is compiled from statsPersonalAccumulation");

// Bits 0 and 1: both columns are shown.
constexpr uint32_t kTwoColumns = 3;
constexpr StatsRowDefinition kTrackRows[] = {
    kInvalidRow,
    counted("lng_track_bel", kTwoColumns), counted("lng_track_sin", kTwoColumns), counted("lng_track_ger", kTwoColumns),
    counted("lng_track_aus", kTwoColumns), counted("lng_track_ita", kTwoColumns), counted("lng_track_usa", kTwoColumns),
    counted("lng_track_bra", kTwoColumns), counted("lng_track_gbr", kTwoColumns), counted("lng_track_abu", kTwoColumns),
    counted("lng_track_jap", kTwoColumns), counted("lng_track_mon", kTwoColumns), counted("lng_track_eur", kTwoColumns),
    counted("lng_track_chi", kTwoColumns), counted("lng_track_can", kTwoColumns), counted("lng_track_ind", kTwoColumns),
};
constexpr StatsColumnDefinition kTrackColumns[] = {
    {"lng_stats_races", kStatsFormatCount},
    {"lng_stats_track_fastestlap", kStatsFormatTime},
};

// The project's fourteen kart teams, in team-row order.
constexpr uint32_t kFourColumns = 0xF;
// Fourteen teams after row 0 make 15 rows; with four columns that is 60 cells.
constexpr StatsRowDefinition kTeamRows[] = {
    kInvalidRow,
    counted("lng_team_kart01", kFourColumns), counted("lng_team_kart02", kFourColumns),
    counted("lng_team_kart03", kFourColumns), counted("lng_team_kart04", kFourColumns),
    counted("lng_team_kart05", kFourColumns), counted("lng_team_kart06", kFourColumns),
    counted("lng_team_kart07", kFourColumns), counted("lng_team_kart08", kFourColumns),
    counted("lng_team_kart09", kFourColumns), counted("lng_team_kart10", kFourColumns),
    counted("lng_team_kart11", kFourColumns), counted("lng_team_kart12", kFourColumns),
    counted("lng_team_fantasy1", kFourColumns), counted("lng_team_fantasy2", kFourColumns),
};
constexpr StatsColumnDefinition kTeamColumns[] = {
    {"lng_stats_team_timesused", kStatsFormatCount},
    {"lng_stats_times1st", kStatsFormatCount},
    {"lng_stats_times2nd", kStatsFormatCount},
    {"lng_stats_times3rd", kStatsFormatCount},
};

// The total has to stay last: twelve two-column rows take 1 to 12, the next two take 13 and 14,
// and the total lands on 15, which is kStatsPowerupTotalRow. Rows 13 and 14 keep the default mask,
// so their second cell exists and is saved but is not displayed.
constexpr StatsRowDefinition kPowerupRows[] = {
    kInvalidRow,
    counted("lng_powerup_bubbleblue", kTwoColumns), counted("lng_powerup_bubblered", kTwoColumns),
    counted("lng_powerup_bubblepurple", kTwoColumns), counted("lng_powerup_safetycar", kTwoColumns),
    counted("lng_powerup_bubbletrap", kTwoColumns), counted("lng_powerup_wetweather", kTwoColumns),
    counted("lng_powerup_baloons", kTwoColumns), counted("lng_powerup_bounce", kTwoColumns),
    counted("lng_powerup_drs", kTwoColumns), counted("lng_powerup_raincloud", kTwoColumns),
    counted("lng_powerup_bottlerocket", kTwoColumns), counted("lng_powerup_static", kTwoColumns),
    counted("lng_powerup_kers"), counted("lng_powerup_teleport"),
    counted("lng_stats_powerupsused", kTwoColumns),
};
constexpr StatsColumnDefinition kPowerupColumns[] = {
    {"lng_stats_powerup_timesfired", kStatsFormatCount},
    {"lng_stats_powerup_timeshitby", kStatsFormatCount},
};

// Row and column counts are deduced from the arrays, so a definition cannot disagree with the
// lists it points to. The literal 1 is the version that write stores and read compares.
template <size_t Rows, size_t Columns>
constexpr StatsTableDefinition table(const char* title, uint32_t category, const StatsRowDefinition (&rows)[Rows],
                                     const StatsColumnDefinition (&columns)[Columns])
{
    return {title, category, uint32_t(Rows), uint32_t(Columns), 1, rows, columns};
}
template <size_t Rows>
constexpr StatsTableDefinition table(const char* title, uint32_t category, const StatsRowDefinition (&rows)[Rows])
{
    return {title, category, uint32_t(Rows), 1, 1, rows, nullptr};
}

constexpr StatsTableDefinition kGlobalTable = table("lng_stats_category_global", 0, kGlobalRows);
constexpr StatsTableDefinition kPersonalTable = table("lng_stats_category_personal", 2, kPersonalRows);
constexpr StatsTableDefinition kTracksTable = table("lng_tracks", 3, kTrackRows, kTrackColumns);
constexpr StatsTableDefinition kTeamsTable = table("lng_teams", 4, kTeamRows, kTeamColumns);
constexpr StatsTableDefinition kPowerupsTable = table("lng_powerups", 6, kPowerupRows, kPowerupColumns);
// Teams is the largest table; tracks and powerups take 16 x 2 = 32 cells each. The limit sizes the
// table's own cells and the stack buffers in holdCellsAt, write and read, so a table that outgrows
// this one needs the same check.
static_assert(kTeamsTable.rows * kTeamsTable.columns <= StatsTable::kMaxCells);

} // namespace

const StatsTableDefinition* statsDefinitionOf(uint32_t kind)
{
    // Indexed by StatsTableKind. The race and career kinds of the personal table (1 and 2) and of
    // the powerups (5 and 6) share a definition, so the same row and column mean the same thing in
    // both.
    static const StatsTableDefinition* const byKind[kStatsKindCount] = {
        &kGlobalTable, &kPersonalTable, &kPersonalTable, &kTracksTable, &kTeamsTable, &kPowerupsTable, &kPowerupsTable,
    };
    return kind < kStatsKindCount ? byKind[kind] : nullptr;
}

StatsAccumulation statsRowAccumulation(uint32_t kind, uint32_t row)
{
    const StatsTableDefinition* definition = statsDefinitionOf(kind);
    // The null test comes first: a kind past the end has no definition whose rows could be read.
    if (definition == nullptr || row >= definition->rows)
        return kStatsNotCarried;
    return StatsAccumulation(definition->rowDefinitions[row].accumulation);
}

// Keeps a reference to the definition, which must therefore outlive the table. Only the address of
// the table's own cells is taken here; they are zeroed afterwards, being declared last.
StatsTable::StatsTable(const StatsTableDefinition& definition)
    : definition(definition), rows(definition.rows), columns(definition.columns), cells(own)
{
}

StatsTable::~StatsTable()
{
    // The holder is cleared before the call, so during letGo the table already reports no holder,
    // while its other members are still intact.
    if (StatsCellHolder* was = holder) {
        holder = nullptr;
        was->letGo(*this);
    }
}

void StatsTable::holdCellsAt(float* lane, uint32_t laneStride, StatsCellHolder* by)
{
    // The values are read out with the old place and stride before either changes. Going through a
    // buffer also keeps them right when the old and new places overlap.
    float values[kMaxCells];
    for (uint32_t i = 0; i < cellCount(); ++i)
        values[i] = cells[i * stride];
    StatsCellHolder* const was = holder;
    // A null lane or a stride of 0 both mean the table's own cells, with stride 1 and no holder.
    const bool held = lane != nullptr && laneStride != 0;
    cells = held ? lane : own;
    stride = held ? laneStride : 1;
    holder = held ? by : nullptr;
    // With stride 4, row 2 column 1 of a four-column table is cell 2 * 4 + 1 = 9 and goes to
    // lane[36].
    for (uint32_t i = 0; i < cellCount(); ++i)
        cells[i * stride] = values[i];
    // Called last, when the table already points at its new lane, so the old holder can reuse the
    // old one. Moving within the same holder, or back into the table, calls nobody.
    if (held && was != nullptr && was != by)
        was->letGo(*this);
}

const StatsRowDefinition& StatsTable::getRowDefinition(uint32_t row) const
{
    return row < rows ? definition.rowDefinitions[row] : kInvalidRow;
}

const char* StatsTable::getColumnName(uint32_t column) const
{
    return definition.columnDefinitions != nullptr && column < columns ? definition.columnDefinitions[column].name : "";
}

uint32_t StatsTable::getColumnFormat(uint32_t column) const
{
    return definition.columnDefinitions != nullptr && column < columns ? definition.columnDefinitions[column].format
                                                                       : uint32_t(kStatsFormatCount);
}

uint32_t StatsTable::getDisplayedRowCount() const
{
    uint32_t shown = 0;
    for (uint32_t row = 0; row < rows; ++row)
        shown += getColumnMask(row) != 0 ? 1u : 0u;
    return shown;
}

// Counts the set mask bits of each row. For the powerups that is 12 * 2 + 1 + 1 + 2 = 28 cells
// over 15 displayed rows.
uint32_t StatsTable::getDisplayedCellCount() const
{
    uint32_t shown = 0;
    for (uint32_t row = 0; row < rows; ++row)
        shown += uint32_t(__builtin_popcount(getColumnMask(row)));
    return shown;
}

// Steps by the stride, so in a shared block only this table's floats are zeroed and the lanes
// between them stay as they are.
void StatsTable::clear()
{
    for (uint32_t i = 0; i < cellCount(); ++i)
        cells[i * stride] = 0.0f;
}

// Cells go through the stream as one block, each packed little-endian on its own. The save
// worker writes while the update thread may move the cells: the step follows the place read, so
// the table's own cells are never read with a holder's stride.
QEerrno StatsTable::write(qevo::QeStream& stream) const
{
    // Sized for the largest table allowed, 264 bytes; only getSaveSize() of them are written, 248
    // for the teams.
    uint8_t block[8 + kMaxCells * 4];
    const uint32_t words[2] = {definition.version, cellCount()};
    const float* const from = cells;
    const uint32_t step = from == own ? 1 : stride;
    for (uint32_t i = 0; i < 2 + cellCount(); ++i) {
        uint32_t word = i < 2 ? words[i] : 0;
        // Copies the float's bits unchanged instead of converting the number, so read gets back
        // exactly the same value.
        if (i >= 2)
            memcpy(&word, &from[(i - 2) * step], 4);
        for (uint32_t b = 0; b < 4; ++b)
            block[4 * i + b] = uint8_t(word >> (8 * b));
    }
    return stream.write(block, getSaveSize());
}

QEerrno StatsTable::read(qevo::QeStream& stream)
{
    // Cleared first, so each early return below leaves an all-zero table and not the previous
    // values.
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
    // Besides rejecting a table of another shape, this bounds the block below: a count taken from
    // the stream is used only once it equals cellCount().
    if (count != cellCount())
        return kBadTable;
    uint8_t block[kMaxCells * 4];
    // The whole block arrives before a cell is touched, so a short stream cannot leave the table
    // half filled.
    err = stream.readExact(block, count * 4);
    if (err != QE_OK)
        return err;
    for (uint32_t i = 0; i < count; ++i) {
        // Each byte is widened before its shift, and the word is built by value, so the result
        // does not depend on the machine's byte order.
        const uint32_t word = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
                              uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
        memcpy(&cells[i * stride], &word, 4);
    }
    return QE_OK;
}

} // namespace game
