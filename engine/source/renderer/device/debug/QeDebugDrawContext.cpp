// Debug-draw recording: records and the draw state. A context's current stream is written only by
// its own thread, without locking; the index of the recorded half changes only under its lock.
#include "renderer/device/debug/QeDebugDrawContext.h"

#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

namespace {

// A zero vector stays zero, and one whose squared length overflows becomes NaN, as the divide gives.
QeVector4 normalise(const QeVector4& v)
{
    const float lengthSquared = qeVec3Dot(v, v);
    // Without this test the divide would give infinity, and infinity times zero is NaN. For a
    // normal input such as (3, 0, 4) the squared length is 25 and the scale 0.2, giving (0.6, 0,
    // 0.8).
    if (lengthSquared == 0.0f)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return qeVec4Scale(v, 1.0f / std::sqrt(lengthSquared));
}

} // namespace

// Recording is on while the constructor runs, so that the first frame goes through the normal
// calls, and is switched off at the end.
QeDebugDrawContext::QeDebugDrawContext(const QeFixedString32& contextName, uint8_t* block, uint32_t size)
    : name(contextName), buffer(block), bufferSize(size), current(0), sphereSegments(12), sphereRings(12),
      coneSegments(12), enabled(1)
{
    // Clears the spare bytes and the texture and sampler words too, since the whole struct is
    // copied into records.
    memset(&state, 0, sizeof(state));
    qeMatrixIdentity(&state.transform);
    qeMatrixIdentity(&cameraMatrix);
    state.colour = 0xffffffffu;
    state.shaderKind = 1;
    state.alphaToCoverage = 1;
    const uint32_t half = size / 2;
    for (uint32_t i = 0; i < 2; ++i) {
        // The default-made streams are replaced in place by ones over the two halves. An odd size
        // leaves the last byte unused: 1001 gives two halves of 500.
        streams[i].~QeMemoryStream();
        new (&streams[i]) QeMemoryStream(block + i * half, half);
    }
    // Stream 0 is left holding an empty frame for playback; recording then stays off.
    markFrameStart();
    endFrame();
    enabled = 0;
}

// Appends the code and then the pieces, stopping at the first write that fails. Pieces of size 0
// are skipped, so their data pointer may be null.
void QeDebugDrawContext::record(uint8_t code, const Piece* pieces, uint32_t count)
{
    QeMemoryStream& stream = streams[current];
    bool fits = stream.writeByte(code) == QE_OK;
    for (uint32_t i = 0; fits && i < count; ++i)
        fits = pieces[i].size == 0 || stream.write(pieces[i].data, pieces[i].size) == QE_OK;
    if (!fits) {
        // A frame that does not fit is dropped whole.
        stream.rewind();
        stream.writeByte(QE_DEBUG_DRAW_END_OF_FRAME);
    }
}

// Puts the draw state in front of the caller's pieces. The local array has room for four of them,
// so count must not exceed 4.
void QeDebugDrawContext::recordState(uint8_t code, const QeDebugDrawState& recorded, const Piece* pieces, uint32_t count)
{
    Piece all[5] = {{&recorded, sizeof(recorded)}};
    for (uint32_t i = 0; i < count && i < 4; ++i)
        all[i + 1] = pieces[i];
    record(code, all, count + 1);
}

void QeDebugDrawContext::recordPoints(uint8_t code, const QeVector4* points, uint32_t n)
{
    if (enabled == 0)
        return;
    // A count whose points could not fit any stream still makes a record that does not fit.
    const uint64_t bytes = uint64_t(n) * sizeof(QeVector4);
    // The size is computed in 64 bits because 268435456 points of 16 bytes are 4294967296 bytes,
    // which would wrap to 0 in 32. Such a piece is given bufferSize + 1 bytes, more than either
    // half holds, so record empties the frame. An ordinary record of 5 points takes 1 + 96 + 4 +
    // 80 = 181 bytes.
    const Piece pieces[2] = {{&n, 4}, {points, bytes > bufferSize ? bufferSize + 1u : uint32_t(bytes)}};
    recordState(code, state, pieces, 2);
}

void QeDebugDrawContext::recordName(uint8_t code, const QeStringBase& groupName)
{
    if (enabled == 0)
        return;
    // The length counts the terminating zero, which is written too: "abc" makes a record of 1 + 4
    // + 4 bytes. Group records carry no draw state.
    const uint32_t length = groupName.length() + 1;
    const Piece pieces[2] = {{&length, 4}, {groupName.c_str(), length}};
    record(code, pieces, 2);
}

void QeDebugDrawContext::swapStreams()
{
    lock.lock();
    current ^= 1u;
    lock.unlock();
    // Needs no lock: once the index has flipped, this half belongs to the recording thread.
    streams[current].rewind();
}

void QeDebugDrawContext::resetTransform()
{
    qeMatrixIdentity(&state.transform);
}

void QeDebugDrawContext::setPosition(const QeVector4& position)
{
    state.transform.row[3].x = position.x;
    state.transform.row[3].y = position.y;
    state.transform.row[3].z = position.z;
}

// Multiplies the rows already there, so calls add up: a scale of 2 set twice gives 4. Row 3 is
// left alone, so the translation is not scaled.
void QeDebugDrawContext::setScale(const QeVector4& scale)
{
    const float factors[3] = {scale.x, scale.y, scale.z};
    for (uint32_t r = 0; r < 3; ++r)
        state.transform.row[r] = qeVec4Scale4(state.transform.row[r], factors[r]);
}

void QeDebugDrawContext::drawLines(const QeVector4* points, uint32_t n)
{
    recordPoints(QE_DEBUG_DRAW_LINES, points, n);
}

void QeDebugDrawContext::drawTriangles(const QeVector4* points, uint32_t n)
{
    recordPoints(QE_DEBUG_DRAW_TRIANGLES, points, n);
}

void QeDebugDrawContext::drawQuads(const QeVector4* points, uint32_t n)
{
    recordPoints(QE_DEBUG_DRAW_QUADS, points, n);
}

void QeDebugDrawContext::drawColouredTriangles(const QeVector4* points, const uint32_t* colours, uint32_t n)
{
    if (enabled == 0)
        return;
    const uint64_t bytes = uint64_t(n) * sizeof(QeVector4);
    const uint32_t pointBytes = bytes > bufferSize ? bufferSize + 1u : uint32_t(bytes);
    // The count is followed by all points and then all colours. A colour is 4 bytes against a
    // point's 16, hence the quarter: 3 points give 48 and 12 bytes. When the size is capped, the
    // points fail to fit and the colours are never read.
    const Piece pieces[3] = {{&n, 4}, {points, pointBytes}, {colours, pointBytes / 4}};
    recordState(QE_DEBUG_DRAW_COLOURED_TRIANGLES, state, pieces, 3);
}

void QeDebugDrawContext::drawBox()
{
    if (enabled != 0)
        recordState(QE_DEBUG_DRAW_BOX, state, nullptr, 0);
}

void QeDebugDrawContext::drawCorners(const QeVector4* eightPoints)
{
    if (enabled == 0)
        return;
    const Piece pieces[1] = {{eightPoints, 8 * sizeof(QeVector4)}};
    recordState(QE_DEBUG_DRAW_CORNERS, state, pieces, 1);
}

void QeDebugDrawContext::drawSphere()
{
    if (enabled == 0)
        return;
    // The subdivision is copied into the record, so later changes affect only later shapes.
    // setSegments does not change these two; it sets the count drawDisc records.
    const Piece pieces[2] = {{&sphereSegments, 4}, {&sphereRings, 4}};
    recordState(QE_DEBUG_DRAW_SPHERE, state, pieces, 2);
}

void QeDebugDrawContext::drawRoundShape(float length)
{
    if (enabled == 0)
        return;
    const Piece pieces[3] = {{&length, 4}, {&sphereSegments, 4}, {&sphereRings, 4}};
    recordState(QE_DEBUG_DRAW_CAPSULE, state, pieces, 3);
}

void QeDebugDrawContext::drawDisc()
{
    if (enabled == 0)
        return;
    const Piece pieces[1] = {{&coneSegments, 4}};
    recordState(QE_DEBUG_DRAW_CONE, state, pieces, 1);
}

void QeDebugDrawContext::drawMarker()
{
    if (enabled != 0)
        recordState(QE_DEBUG_DRAW_MARKER, state, nullptr, 0);
}

void QeDebugDrawContext::drawPyramid()
{
    if (enabled != 0)
        recordState(QE_DEBUG_DRAW_PYRAMID, state, nullptr, 0);
}

void QeDebugDrawContext::drawText(const char* text)
{
    if (enabled == 0 || text == nullptr)
        return;
    // Text needs other settings than the next primitive, so they are changed in a copy and the
    // caller's state stays as it was.
    QeDebugDrawState textState = state;
    textState.shaderKind = 0;
    textState.wireframe = 0;
    const size_t length = strlen(text);
    // Capped for the same reason as in recordPoints. The text is stored by count, without its
    // terminating zero.
    const uint32_t n = length > bufferSize ? bufferSize + 1u : uint32_t(length);
    if (textState.cameraIndex == 2 || textState.cameraIndex == 3) {
        textState.depthTestOff = 1;
    } else {
        QeMatrix4& m = textState.transform;
        // Rows 0 to 2 are rebuilt from the view direction, so a rotation or scale set earlier is
        // dropped and only the position remains. With the identity camera and text at (0, 0, -5),
        // d is (0, 0, -1), and the rows' x, y, z become (1, 0, 0), (0, 1, 0) and (0, 0, 1).
        const QeVector4 up = normalise(QeVector4{cameraMatrix.row[0].y, cameraMatrix.row[1].y, cameraMatrix.row[2].y, 0.0f});
        const QeVector4 eye = {cameraMatrix.row[3].x, cameraMatrix.row[3].y, cameraMatrix.row[3].z, 0.0f};
        const QeVector4 d = normalise(qeVec4Subtract(m.row[3], eye));
        m.row[0] = normalise(qeVec3Cross(d, up));
        m.row[1] = normalise(qeVec3Cross(m.row[0], d));
        m.row[2] = qeVec4Scale(d, -1.0f);
    }
    const Piece pieces[2] = {{&n, 4}, {text, n}};
    recordState(QE_DEBUG_DRAW_TEXT, textState, pieces, 2);
}

void QeDebugDrawContext::pushGroup(const QeStringBase& groupName)
{
    recordName(QE_DEBUG_DRAW_PUSH_GROUP, groupName);
}

void QeDebugDrawContext::popGroup()
{
    if (enabled != 0)
        record(QE_DEBUG_DRAW_POP_GROUP);
}

void QeDebugDrawContext::disableGroup(const QeStringBase& groupName)
{
    recordName(QE_DEBUG_DRAW_DISABLE_GROUP, groupName);
}

// The pending request must be cleared before this is called, as both callers do, because endFrame
// takes requests again. Turning off swaps nothing: the completed half stays as it is until the
// next endFrame.
void QeDebugDrawContext::applyEnabled(bool on)
{
    enabled = on ? 1 : 0;
    streams[current].rewind();
    if (on) {
        // The playback half gets an empty frame, so nothing stale plays once recording resumes.
        record(QE_DEBUG_DRAW_FRAME_START);
        endFrame();
    }
}

void QeDebugDrawContext::takeRequest()
{
    // Reading and clearing in one step means a request posted meanwhile is not lost. Only the
    // latest counts: off followed by on before the owner looks is just on. Acquire pairs with the
    // release in requestEnabled.
    const uint8_t request = requested.exchange(REQUEST_NONE, std::memory_order_acquire);
    if (request != REQUEST_NONE)
        applyEnabled(request == REQUEST_ON);
}

void QeDebugDrawContext::markFrameStart()
{
    takeRequest();
    if (enabled != 0)
        record(QE_DEBUG_DRAW_FRAME_START);
}

void QeDebugDrawContext::endFrame()
{
    // Taken before the test below, so a request that has just arrived already decides how this
    // frame ends. The halves are swapped in both cases.
    takeRequest();
    if (enabled != 0) {
        record(QE_DEBUG_DRAW_END_OF_FRAME);
    } else {
        // A frame recorded while off is empty: without this the half that becomes the playback
        // one would still hold whatever it held before (never written, or a discarded frame).
        streams[current].rewind();
        streams[current].writeByte(QE_DEBUG_DRAW_END_OF_FRAME);
    }
    swapStreams();
}

} // namespace qevo
