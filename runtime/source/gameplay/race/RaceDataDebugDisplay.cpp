// The race-data debug tables: the progress table, the widths table with the kart's distances to
// its volume's planes, and the volume and rendering texts of one player's kart.
#include "gameplay/race/RaceDataDebugDisplay.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/DebugText.h"
#include "gameplay/players/PlayerSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "track_data/TrackObject.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cstdarg>
#include <cstdio>

namespace game {

namespace {

// Draws one race-data view per call as debug text at fixed screen positions. The two tables
// collect the players that have a kart and give each a row, while the two single-player texts look
// up one slot's kart and write a column of lines with a running y. The state shown is read afresh
// from the sources on each call and nothing is kept between calls. Missing players, karts, volumes
// or race data turn into blanks, dashes or zeros, so a half-built race can still be displayed.
constexpr float kHeaderY = 0.9f;
constexpr float kFirstRowY = 0.82f;
// A smaller y is a later line. The step leaves room for a second line within a table row, which
// sits kSecondLine, half a step, after the first.
constexpr float kRowStep = 0.04f;
constexpr float kSecondLine = 0.02f;
constexpr float kTextX = 0.9f;

// Takes finished text: a percent sign in the line is not treated as a format here, unlike in
// textf.
void text(const char* line, float x, float y, uint32_t colour)
{
    debugDrawTextShadowed(line, x, y, colour);
}

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 4 and the values start at 5. Both numbers must change if a parameter is added before them.
void textf(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
void textf(float x, float y, uint32_t colour, const char* format, ...)
{
    // Longer text is cut to 127 characters plus the terminator.
    char line[128];
    va_list list;
    va_start(list, format);
    std::vsnprintf(line, sizeof(line), format, list);
    va_end(list);
    debugDrawTextShadowed(line, x, y, colour);
}

const char* playerTypeName(Player::Kind kind)
{
    // Indexed by the kind's value, so the order must follow Player::Kind. The unsigned cast below
    // sends a negative kind to the empty string as well.
    static const char* const names[4] = {"eTypeProfile", "eTypeAI", "eTypeRemote", "eTypeRemoteAI"};
    return uint32_t(kind) < 4 ? names[kind] : "";
}

void kartName(const RaceDataSources& sources, const Kart& kart, char* out, size_t size)
{
    // Without a kart module the name falls back to the kart's player slot, whereas kartIndexOf
    // gives -1, so a row can read "Kart 3" with index -1.
    const uint32_t index = sources.karts != nullptr ? sources.karts->indexOfKart(&kart) : kart.playerSlot;
    std::snprintf(out, size, "Kart %u", unsigned(index));
}

int32_t kartIndexOf(const RaceDataSources& sources, const Kart& kart)
{
    return sources.karts != nullptr ? int32_t(sources.karts->indexOfKart(&kart)) : -1;
}

// The players with a kart, in slot order.
uint32_t rows(const RaceDataSources& sources, Player* out[kRaceDataPlayerSlots])
{
    uint32_t count = 0;
    if (sources.players == nullptr)
        return 0;
    // Fills `out` without gaps, so a row number is not a slot number: karts in slots 0, 3 and 5
    // become rows 0, 1 and 2. Entries past the returned count stay unset. The occupied test comes
    // before the player is dereferenced.
    for (uint32_t slot = 0; slot < uint32_t(kRaceDataPlayerSlots); ++slot) {
        Player* player = sources.players->getPlayer(slot);
        if (sources.players->isOccupied(slot) && player->getKart() != nullptr)
            out[count++] = player;
    }
    return count;
}

float rowY(uint32_t k)
{
    // Row 0 is at 0.82 and row 11, the last of 12, at 0.82 - 0.44 = 0.38.
    return kFirstRowY - kRowStep * float(k);
}

void volumeShortName(const TrackVolume* volume, char* out, size_t size)
{
    if (volume == nullptr) {
        std::snprintf(out, size, "-");
        return;
    }
    const TrackVolumeList* list = volume->list;
    // List index 2 and volume index 5 give the kind name followed by "2_5"; a volume without a
    // list gives "0_5".
    std::snprintf(out, size, "%s%d_%d", list != nullptr ? list->getKindName() : "", list != nullptr ? list->index : 0,
                  volume->getIndex());
}

void drawProgress(const RaceDataSources& sources)
{
    // Each x is repeated as a literal in the row code below, so moving a column means changing
    // both. Of the two playerIndex columns, the first shows playerId and the second slotIndex.
    static const struct {
        const char* name;
        float x;
    } columns[] = {{"Name", 0.02f},      {"playerIndex", 0.12f}, {"playerType", 0.2f},      {"playerIndex", 0.3f},
                   {"kartIndex", 0.36f}, {"Lap", 0.425f},        {"Position", 0.45f},       {"Track Delta", 0.55f},
                   {"FurthestDelta", 0.65f}, {"RaceDelta", 0.75f}, {"RacingLine", 0.85f}};
    for (const auto& column : columns)
        text(column.name, column.x, kHeaderY, kRaceDataHeader);
    Player* players[kRaceDataPlayerSlots];
    const uint32_t count = rows(sources, players);
    for (uint32_t k = 0; k < count; ++k) {
        const Player& player = *players[k];
        const Kart& kart = *player.getKart();
        const KartTrackProgress& progress = kart.trackProgress;
        // May be null; the cells fed from it then show 0, which looks the same as a real zero.
        const PlayerRaceData* race = player.raceData;
        const float y = rowY(k);
        char name[32];
        kartName(sources, kart, name, sizeof(name));
        text(name, 0.02f, y, kRaceDataValue);
        textf(0.12f, y, kRaceDataValue, "%d", int(player.playerId));
        text(playerTypeName(player.getKind()), 0.2f, y, kRaceDataValue);
        textf(0.3f, y, kRaceDataValue, "%d", int(player.slotIndex));
        textf(0.36f, y, kRaceDataValue, "%d", int(kartIndexOf(sources, kart)));
        textf(0.425f, y, kRaceDataValue, "%d", int(progress.lapCount));
        // Lap, Track Delta and RaceDelta hold two lines: the kart's own track progress above, the
        // player's race data below, so that the two can be compared.
        textf(0.425f, y - kSecondLine, kRaceDataValue, "%d", race != nullptr ? int(race->lap) : 0);
        textf(0.45f, y, kRaceDataValue, "%d", race != nullptr ? int(race->racePosition) : 0);
        textf(0.55f, y, kRaceDataValue, "%.3f", double(progress.lapDistance));
        textf(0.55f, y - kSecondLine, kRaceDataValue, "%.3f", race != nullptr ? double(race->raceDistance) : 0.0);
        textf(0.65f, y, kRaceDataValue, "%.3f", double(progress.bestLapDistance));
        textf(0.75f, y, kRaceDataValue, "%.3f", double(progress.totalDistance));
        textf(0.75f, y - kSecondLine, kRaceDataValue, "%.3f", race != nullptr ? double(race->raceDataValue) : 0.0);
        textf(0.85f, y, kRaceDataValue, "%.3f", double(kart.racingLineBattery.chargeTime));
    }
}

// (n . p - d) / (n . n) for a plane (n, d); 0 for a degenerate plane.
float planeDistance(const qevo::QeVector4& plane, const qevo::QeVector4& p)
{
    // The squared length is never negative, so the sign tells the side of the plane: positive on
    // the side the normal points to. With normal (0, 1, 0), w 2 and a point at height 5, the
    // result is (5 - 2) / 1 = 3.
    const float nn = plane.x * plane.x + plane.y * plane.y + plane.z * plane.z;
    if (nn == 0.0f)
        return 0.0f;
    return (plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w) / nn;
}

void drawWidths(const RaceDataSources& sources)
{
    static const struct {
        const char* name;
        float x;
    } columns[] = {{"name", 0.05f}, {"current", 0.15f}, {"valid", 0.25f}, {"dht", 0.45f}, {"dhb", 0.5f},
                   {"dwl", 0.55f},  {"dtwl", 0.65f},    {"dtwr", 0.75f},  {"dwr", 0.85f}};
    for (const auto& column : columns)
        text(column.name, column.x, kHeaderY, kRaceDataHeader);
    Player* players[kRaceDataPlayerSlots];
    const uint32_t count = rows(sources, players);
    for (uint32_t k = 0; k < count; ++k) {
        const Kart& kart = *players[k]->getKart();
        const KartTrackProgress& progress = kart.trackProgress;
        const float y = rowY(k);
        char line[64];
        kartName(sources, kart, line, sizeof(line));
        text(line, 0.05f, y, kRaceDataValue);
        volumeShortName(progress.getCurrentVolume(), line, sizeof(line));
        text(line, 0.15f, y, kRaceDataValue);
        // Both volumes are named, one above the other, but the distances further down are measured
        // against volume A alone.
        const TrackVolume* valid[2] = {progress.getVolumeA(), progress.getVolumeB()};
        volumeShortName(valid[0], line, sizeof(line));
        text(line, 0.25f, y, kRaceDataValue);
        volumeShortName(valid[1], line, sizeof(line));
        text(line, 0.25f, y - kSecondLine, kRaceDataValue);
        // Without volume A there are no planes to measure, so the row ends in dashes. Volume B's
        // name has already been drawn by then.
        if (valid[0] == nullptr) {
            for (float x : {0.35f, 0.4f, 0.45f})
                text("-", x, y, kRaceDataPlaceholder);
            continue;
        }
        // Row 3 of the kart's matrix is its translation, so distances are taken from the kart's
        // origin and not from its wheels or bounds.
        const qevo::QeVector4 p = kart.kartTransform.row[3];
        const TrackVolume& v = *valid[0];
        // Height top and bottom, the wall sides, then the track's own side planes.
        const float distances[6] = {
            planeDistance(v.getPlane(kPlaneTop), p),          planeDistance(v.getPlane(kPlaneBottom), p),
            planeDistance(v.getPlane(kPlaneNegativeSide), p), planeDistance(v.getSidePlane(0), p),
            planeDistance(v.getSidePlane(1), p),              planeDistance(v.getPlane(kPlanePositiveSide), p),
        };
        // Parallel to `distances`: entry i is drawn at xs[i], under the headings dht, dhb, dwl,
        // dtwl, dtwr and dwr in that order. A distance of exactly 0 takes the not-positive colour.
        static const float xs[6] = {0.45f, 0.5f, 0.55f, 0.65f, 0.75f, 0.85f};
        for (uint32_t i = 0; i < 6; ++i)
            textf(xs[i], y, distances[i] > 0.0f ? kRaceDataPositive : kRaceDataNotPositive, "%.3f",
                  double(distances[i]));
    }
}

Kart* kartOfSlot(const RaceDataSources& sources, int32_t slot)
{
    // The range is checked before the casts, since a slot of -1 would turn into a huge unsigned
    // index. The result is also null for an occupied slot whose player has no kart.
    if (sources.players == nullptr || slot < 0 || slot >= kRaceDataPlayerSlots ||
        !sources.players->isOccupied(uint32_t(slot)))
        return nullptr;
    return sources.players->getPlayer(uint32_t(slot))->getKart();
}

void drawVolumeText(const RaceDataSources& sources, int32_t slot)
{
    const Kart* kart = kartOfSlot(sources, slot);
    if (kart == nullptr)
        return;
    // Running position: each block lowers y by the lines it drew, so absent blocks leave no gap.
    float y = kHeaderY;
    char line[128];
    kartName(sources, *kart, line, sizeof(line));
    text(line, kTextX, y, kRaceDataValue);
    y -= kRowStep;
    const KartTrackProgress& progress = kart->trackProgress;
    const TrackVolume* volume = progress.getCurrentVolume();
    // Layer 2 prefers volume B and keeps the current volume when B is null.
    if (sources.layer == 2 && progress.getVolumeB() != nullptr)
        volume = progress.getVolumeB();
    if (volume == nullptr) {
        text("Volume -", kTextX, y, kRaceDataValue);
        return;
    }
    const TrackVolumeList* list = volume->list;
    const char* spline = list != nullptr ? list->getKindName() : "";
    const int32_t splineIndex = list != nullptr ? list->index : 0;
    const uint32_t count = list != nullptr ? list->getVolumeCount() : 0;
    const char* suffix = "";
    // The count test also covers a volume without a list, where count is 0, and keeps count - 1
    // from wrapping. In a list of one volume the first test wins, so the suffix is "_start".
    if (count != 0 && list->getVolume(0) == volume)
        suffix = "_start";
    else if (count != 0 && list->getVolume(count - 1) == volume)
        suffix = "_end";
    textf(kTextX, y, kRaceDataValue, "%s_%d%s Volume %d", spline, int(splineIndex), suffix, int(volume->getIndex()));
    y -= kRowStep;
    textf(kTextX, y, kRaceDataValue, "Distance %f, Length %f", double(volume->startDistance), double(volume->length));
    y -= kRowStep;
    const uint32_t pickups = volume->raceItems[0].size();
    if (pickups != 0) {
        textf(kTextX, y, kRaceDataValue, "Pickups %d", int(pickups));
        y -= kRowStep;
    }
    for (uint32_t i = 0; i < volume->trackObjects.size(); ++i) {
        const char* kind = trackObjectTypeName(volume->trackObjects[i]->type);
        // An object type without a name is skipped and takes up no line.
        if (kind == nullptr)
            continue;
        textf(kTextX, y, kRaceDataObject, "Object %s", kind);
        y -= kRowStep;
    }
    struct Links {
        const char* heading;
        const TrackVolume* first;
        const qevo::QeArray<TrackVolume*>* branches;
    };
    // Each direction pairs the direct link with the branches, so one loop prints both neighbours'
    // sets.
    const Links links[2] = {{"Next", volume->next, &volume->outgoingBranches},
                            {"Last", volume->prev, &volume->incomingBranches}};
    for (const Links& l : links) {
        if (l.first == nullptr && l.branches->size() == 0)
            continue;
        text(l.heading, kTextX, y, kRaceDataHeading);
        y -= kRowStep;
        // Room for the direct link and 16 branches; the n < 17 test drops further ones. Without a
        // direct link the branches start at slot 0, so 17 of them fit.
        const TrackVolume* shown[1 + 16] = {l.first};
        uint32_t n = l.first != nullptr ? 1 : 0;
        for (uint32_t i = 0; i < l.branches->size() && n < 17; ++i)
            shown[n++] = (*l.branches)[i];
        for (uint32_t i = 0; i < n; ++i) {
            if (shown[i] == nullptr)
                continue;
            // Neighbours are named by their list, without the volume index, so two volumes of one
            // list print the same line.
            const TrackVolumeList* other = shown[i]->list;
            textf(kTextX, y, kRaceDataVolumeName, "%s_%d", other != nullptr ? other->getKindName() : "",
                  other != nullptr ? int(other->index) : 0);
            y -= kRowStep;
        }
    }
    // Indexed by TrackVolumeFlag, so the order must match the enum. If kVolumeFlagCount grows, a
    // name must be added too, or the new entry is a null pointer.
    static const char* const flagNames[kVolumeFlagCount] = {"no_reset",    "no_wrong_way",          "under_cover",
                                                            "racing_line", "unsafe_to_materialise", "alternative_start"};
    for (uint32_t flag = 0; flag < kVolumeFlagCount; ++flag) {
        if (!volume->getFlag(TrackVolumeFlag(flag)))
            continue;
        text(flagNames[flag], kTextX, y, kRaceDataFlag);
        y -= kRowStep;
    }
}

void drawRenderingText(const RaceDataSources& sources, int32_t slot)
{
    const Kart* kart = kartOfSlot(sources, slot);
    if (kart == nullptr)
        return;
    char line[64];
    kartName(sources, *kart, line, sizeof(line));
    text(line, kTextX, kHeaderY, kRaceDataValue);
    // Uses volume B with no fallback to the current volume; when it is null the kart's name stands
    // alone.
    const TrackVolume* volume = kart->trackProgress.getVolumeB();
    if (volume == nullptr)
        return;
    const TrackVolumeList* list = volume->list;
    textf(kTextX, kHeaderY - kRowStep, kRaceDataValue, "%s_%d Volume %d", list != nullptr ? list->getKindName() : "",
          list != nullptr ? int(list->index) : 0, int(volume->getIndex()));
}

} // namespace

void drawRaceDataDebugView(RaceDataView view, int32_t player, const RaceDataSources& sources)
{
    // `player` matters to the last two views; the tables show all rows whatever its value.
    switch (view) {
    case RaceDataView::Progress:
        drawProgress(sources);
        break;
    case RaceDataView::Widths:
        drawWidths(sources);
        break;
    case RaceDataView::Volume:
        drawVolumeText(sources, player);
        break;
    case RaceDataView::Rendering:
        drawRenderingText(sources, player);
        break;
    case RaceDataView::None:
        break;
    }
}

} // namespace game
