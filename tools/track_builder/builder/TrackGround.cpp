// Ground triangles face up (walls face the road), so one-sided tests see them from the track.
#include "TrackGround.h"

#include "TrackDocuments.h"

#include "base/core/maths/QeVector.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <vector>

using namespace qevo;

namespace qetool {

namespace {

enum Slot : uint32_t { kRoad = 0, kRumble, kGrass, kWall, kPad, kRacingLine };
const char* const kSlotNames = "ROAD RMBL GRAS WALL PADS RLNE";

struct Builder {
    std::vector<QeVector4> vertices;
    std::string triangles;
    uint32_t count = 0;

    uint32_t add(const QeVector4& v)
    {
        vertices.push_back(v);
        return uint32_t(vertices.size() - 1);
    }
    // A triangle wound so that its normal points along `facing`.
    void triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t slot, const QeVector4& facing)
    {
        const QeVector4& p = vertices[a];
        const QeVector4 e1 = {vertices[b].x - p.x, vertices[b].y - p.y, vertices[b].z - p.z, 0.0f};
        const QeVector4 e2 = {vertices[c].x - p.x, vertices[c].y - p.y, vertices[c].z - p.z, 0.0f};
        const QeVector4 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x, 0.0f};
        if (n.x * facing.x + n.y * facing.y + n.z * facing.z < 0.0f)
            std::swap(b, c);
        appendFormat(&triangles, "triangle %u %u %u %u 0\n", a, b, c, slot);
        ++count;
    }
    void quad(uint32_t p0, uint32_t p1, uint32_t q0, uint32_t q1, uint32_t slot, const QeVector4& facing)
    {
        triangle(p0, q0, q1, slot, facing);
        triangle(p0, q1, p1, slot, facing);
    }
};

QeVector4 at(const QeMatrix4& frame, float across, float up)
{
    const QeVector4& r = frame.row[0];
    const QeVector4& u = frame.row[1];
    const QeVector4& o = frame.row[3];
    return {o.x + r.x * across + u.x * up, o.y + r.y * across + u.y * up, o.z + r.z * across + u.z * up, 1.0f};
}

} // namespace

bool trackGroundHasPad(uint32_t volume)
{
    return volume % TrackGroundLayout::kPatchPeriod == 12;
}

bool trackGroundHasRacingLine(uint32_t volume)
{
    const uint32_t k = volume % TrackGroundLayout::kPatchPeriod;
    return k == 5 || k == 6;
}

std::string writeTrackGround(const game::TrackSpace& space, uint32_t* triangles)
{
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    if (main == nullptr || main->getVolumeCount() == 0)
        return std::string();
    Builder b;
    for (uint32_t i = 0; i < main->getVolumeCount(); ++i) {
        const game::TrackVolume* v = main->getVolume(i);
        const QeMatrix4* frames[2] = {&v->getStartTransform(), &v->getEndTransform()};
        float half[2] = {0.5f * (v->getWidth(1) - v->getWidth(0)), 0.5f * (v->getEndWidth(1) - v->getEndWidth(0))};
        const float middle = trackGroundHasPad(i) || trackGroundHasRacingLine(i) ? TrackGroundLayout::kPatchHalf : 0.0f;
        // Stations across the section, left to right, and the strip each pair bounds.
        const float stations[] = {-1.0f, -TrackGroundLayout::kRumbleStart, -middle, middle, TrackGroundLayout::kRumbleStart, 1.0f};
        const uint32_t middleSlot = trackGroundHasPad(i) ? kPad : trackGroundHasRacingLine(i) ? kRacingLine : kRoad;
        const uint32_t strips[] = {kRumble, kRoad, middleSlot, kRoad, kRumble};
        uint32_t row[2][8];
        for (int end = 0; end < 2; ++end) {
            const float h = half[end];
            row[end][0] = b.add(at(*frames[end], -h - TrackGroundLayout::kGrassWidth, 0.0f));
            for (int s = 0; s < 6; ++s)
                row[end][1 + s] = b.add(at(*frames[end], stations[s] * h, 0.0f));
            row[end][7] = b.add(at(*frames[end], h + TrackGroundLayout::kGrassWidth, 0.0f));
        }
        const QeVector4 up = frames[0]->row[1];
        b.quad(row[0][0], row[0][1], row[1][0], row[1][1], kGrass, up);
        for (int s = 0; s < 5; ++s) {
            if (strips[s] == kRoad && middle == 0.0f && s == 2)
                continue; // no middle band: the two road strips meet
            b.quad(row[0][1 + s], row[0][2 + s], row[1][1 + s], row[1][2 + s], strips[s], up);
        }
        b.quad(row[0][6], row[0][7], row[1][6], row[1][7], kGrass, up);
        // Walls stand on the grass's outer edges and face the road.
        const QeVector4 right = frames[0]->row[0];
        for (int side = 0; side < 2; ++side) {
            const float sign = side == 0 ? -1.0f : 1.0f;
            const uint32_t base0 = side == 0 ? row[0][0] : row[0][7];
            const uint32_t base1 = side == 0 ? row[1][0] : row[1][7];
            const uint32_t top0 = b.add(at(*frames[0], sign * (half[0] + TrackGroundLayout::kGrassWidth), TrackGroundLayout::kWallHeight));
            const uint32_t top1 = b.add(at(*frames[1], sign * (half[1] + TrackGroundLayout::kGrassWidth), TrackGroundLayout::kWallHeight));
            const QeVector4 inward = {-sign * right.x, -sign * right.y, -sign * right.z, 0.0f};
            b.quad(base0, top0, base1, top1, kWall, inward);
        }
    }
    std::string out;
    appendFormat(&out, "# The ground of %s_0, written by track_builder.\nmaterials %s\ntile %.1f\n", main->getKindName(),
                 kSlotNames, double(TrackGroundLayout::kTileSize));
    for (const QeVector4& p : b.vertices)
        appendFormat(&out, "vertex %.4f %.4f %.4f\n", double(p.x), double(p.y), double(p.z));
    out += b.triangles;
    if (triangles != nullptr)
        *triangles = b.count;
    return out;
}

} // namespace qetool
