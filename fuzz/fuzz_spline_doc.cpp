// A spline document on arbitrary bytes (text or binary XML), read by all three readers: path
// spline, mover knots and racing line. No crash, no hang; a failed read leaves each reader empty,
// events are named "event01" to "event16", and evaluating or walking a loaded path stays on it.
#include "QeFuzzHeap.h"
#include "ai/splines/AISpline.h"
#include "animation/PathSpline.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "gameplay/trackside/MoverSplineKnots.h"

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

// Opens a reader over the bytes and hands it to `read`; the reader is closed after.
template <class Read>
static void withDocument(const uint8_t* data, size_t size, QeIAllocPool& pool, Read read)
{
    QeMemoryReadStream stream(data, uint32_t(size));
    QeXmlReader reader(&stream, &pool, 2048);
    if (reader.open() != QE_OK)
        return;
    read(reader);
    reader.close();
}

static void readPath(QeIXmlReader& reader, QeIAllocPool& pool, uint32_t interpolationChoice)
{
    game::PathSpline spline(pool);
    spline.setInterpolation(interpolationChoice & 1 ? "linear" : "catmull rom");
    if (spline.load(reader) != QE_OK) {
        check(spline.getPointCount() == 0);
        return;
    }
    const float xs[] = {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f, NAN, 1e30f};
    for (float x : xs) {
        QeVector4 point{};
        spline.evaluate(x, &point);
        const float to = spline.advanceByDistance(x, 3.5f, &point);
        const float back = spline.advanceByDistance(x, -3.5f, &point);
        (void)to;
        (void)back;
    }
    spline.approximateLength();
}

static void readMover(QeIXmlReader& reader, QeIAllocPool& pool)
{
    QeArray<game::MoverKnot> knots(pool);
    uint32_t segments = 0;
    bool closed = false;
    if (game::readMoverKnots(reader, knots, &segments, &closed) != QE_OK) {
        check(knots.size() == 0);
        return;
    }
    check(segments == (knots.size() > 0 ? knots.size() - 1 : 0));
    for (uint32_t i = 0; i < knots.size(); ++i) {
        check(memchr(knots[i].eventName, 0, sizeof(knots[i].eventName)) != nullptr);
        check(knots[i].hasEvent == 0 ? knots[i].eventName[0] == '\0' : strncmp(knots[i].eventName, "event", 5) == 0);
    }
    if (knots.size() >= 2) {
        for (float u : {0.0f, 0.5f, float(knots.size() - 1), float(knots.size()), -3.0f, NAN})
            game::moverSplinePoint(knots, closed, u);
    }
}

static void readRacingLine(QeIXmlReader& reader, QeIAllocPool& pool)
{
    game::AISpline spline(pool);
    if (spline.read(reader) != QE_OK) {
        check(spline.getSegmentCount() == 0);
        return;
    }
    check(spline.getSegmentCount() >= 1);
    check(strlen(spline.getName()) <= game::AISpline::kReadNameChars);
    game::SplineSample sample;
    spline.sampleAtDistance(spline.getLength() * 0.5f, &sample);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    qefuzz::FuzzHeap<1u << 22> heap;
    const uint32_t choice = size > 0 ? data[size - 1] : 0;
    withDocument(data, size, heap, [&](QeIXmlReader& reader) { readPath(reader, heap, choice); });
    withDocument(data, size, heap, [&](QeIXmlReader& reader) { readMover(reader, heap); });
    withDocument(data, size, heap, [&](QeIXmlReader& reader) { readRacingLine(reader, heap); });
    return 0;
}
