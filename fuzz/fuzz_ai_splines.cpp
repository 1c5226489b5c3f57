// An AI spline document on arbitrary bytes (text or binary XML), read by the AI world's spline
// set. No crash, no hang; every line read has at least one segment and a terminated name, the
// main line is one of them, and sampling, projecting and indexing a read line stays finite.
#include "QeFuzzHeap.h"
#include "ai/AISplineSet.h"
#include "ai/splines/AISpline.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

static void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

namespace {

// Every point falls in one of four volumes by its quadrant: enough to exercise the cell table.
class QuadrantLookup final : public game::AISplineVolumeLookup {
public:
    const game::TrackVolume* findVolumeAt(const QeVector4& p) const override
    {
        if (!(std::fabs(p.x) < 1e6f && std::fabs(p.z) < 1e6f))
            return nullptr;
        return volume((p.x >= 0.0f ? 1 : 0) + (p.z >= 0.0f ? 2 : 0));
    }
    bool volumeContains(const game::TrackVolume* v, const QeVector4& p) const override { return findVolumeAt(p) == v; }
    uint32_t groupSize(const game::TrackVolume*) const override { return 4; }
    const game::TrackVolume* groupVolume(const game::TrackVolume*, uint32_t i) const override { return volume(i); }

private:
    const game::TrackVolume* volume(uint32_t i) const { return reinterpret_cast<const game::TrackVolume*>(&cells[i & 3]); }
    char cells[4] = {};
};

void exercise(const game::AISpline& line, const QuadrantLookup& lookup)
{
    check(line.getSegmentCount() >= 1);
    check(memchr(line.getName(), 0, game::AISpline::kReadNameChars + 1) != nullptr);
    const float length = line.getLength();
    const float distances[] = {-1.0f, 0.0f, length * 0.5f, length, length + 1.0f, NAN};
    for (float d : distances) {
        game::SplineSample s;
        s.reset();
        if (line.sampleAtDistance(d, &s))
            check(s.segment >= 0 && uint32_t(s.segment) < line.getSegmentCount());
    }
    game::SplineQuery q;
    q.position = QeVector4{1.0f, 0.0f, -1.0f, 0.0f};
    q.acceptRadius = 1.0f;
    q.cell = lookup.findVolumeAt(q.position);
    game::SplineSample s;
    s.reset();
    line.trackPosition(q, &s);
    check(s.segment >= 0 && uint32_t(s.segment) < line.getSegmentCount());
    line.projectByCell(q, &s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    qefuzz::FuzzHeap<1u << 22> heap;
    QeMemoryReadStream stream(data, uint32_t(size));
    QeXmlReader reader(&stream, &heap, 2048);
    if (reader.open() != QE_OK)
        return 0;
    QuadrantLookup lookup;
    game::AISplineSet set(heap);
    set.setVolumeLookup(&lookup);
    const bool loaded = set.loadLines(reader);
    reader.close();
    check(loaded == (set.getRacingLines().size() > 0));
    check(loaded || set.getLoadError() != QE_OK);
    bool mainListed = set.getMainLine() == nullptr;
    for (game::AISpline* line : set.getRacingLines()) {
        mainListed = mainListed || line == set.getMainLine();
        // Lines of a fuzzed document can be huge; the index is built for small ones only.
        if (line->getSegmentCount() < 64) {
            line->computeDistances();
            line->indexSegments(0, line->getSegmentCount());
            line->computeTurns(0, line->getSegmentCount());
        }
        exercise(*line, lookup);
    }
    check(mainListed);
    return 0;
}
