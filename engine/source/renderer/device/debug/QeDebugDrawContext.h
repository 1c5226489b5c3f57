// One thread's debug-draw recorder: every call appends one record (a command byte, then its
// payload, unaligned, little-endian) to the half of the buffer being recorded; endFrame swaps the
// halves under the context's lock so the render task replays the completed one. A record that does
// not fit empties the frame: the stream restarts with an end code, so later records of the frame
// land behind it and never play. Recording calls do nothing while recording is off, and only the
// owning thread may call them. Another thread turns recording on or off by request: the owner takes
// it at its next frame start or end, so its stream is never rewritten under it.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/core/maths/QeVector.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeString.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeStringBase;

// Command codes of the recorded stream.
enum QeDebugDrawCode : uint8_t {
    QE_DEBUG_DRAW_FRAME_START = 0,
    QE_DEBUG_DRAW_END_OF_FRAME = 1,
    QE_DEBUG_DRAW_PUSH_GROUP = 2,
    QE_DEBUG_DRAW_POP_GROUP = 3,
    QE_DEBUG_DRAW_ENABLE_GROUP = 4,
    QE_DEBUG_DRAW_DISABLE_GROUP = 5,
    QE_DEBUG_DRAW_LINES = 6,
    QE_DEBUG_DRAW_TRIANGLES = 7,
    QE_DEBUG_DRAW_QUADS = 8,
    QE_DEBUG_DRAW_TRIANGLES_ALIAS = 9,
    QE_DEBUG_DRAW_COLOURED_TRIANGLES = 10,
    QE_DEBUG_DRAW_BOX = 11,
    QE_DEBUG_DRAW_CORNERS = 12,
    QE_DEBUG_DRAW_SPHERE = 13,
    QE_DEBUG_DRAW_CAPSULE = 14,
    QE_DEBUG_DRAW_CONE = 15,
    QE_DEBUG_DRAW_MARKER = 16,
    QE_DEBUG_DRAW_PYRAMID = 17,
    QE_DEBUG_DRAW_AABB = 18,
    QE_DEBUG_DRAW_PLACED_AABB = 19,
    QE_DEBUG_DRAW_TEXT = 20,
};

// The draw state copied into every primitive record, 96 bytes. Plain data: callers copy it aside
// and back around a change. The texture and sampler words stay 0 in records; playback keeps
// text's texture and sampler beside the batch instead.
struct QeDebugDrawState {
    QeMatrix4 transform;     // row vectors; row 3 the translation
    uint32_t colour;         // red in the lowest byte
    uint32_t shaderKind;     // 1 plain, 0 textured (text)
    uint32_t texture;        // 0 in records
    uint32_t sampler;        // 0 in records
    uint8_t cameraIndex;     // 0-7; 2 and 3 are the screen layers
    uint8_t wireframe;       // 1: wireframe
    uint8_t depthTestOff;    // 1: no depth test, no depth write
    uint8_t alphaToCoverage; // 1: on
    uint8_t spare[12];       // zero
};
static_assert(sizeof(QeDebugDrawState) == 96, "the draw state is recorded as 96 bytes");

class QeDebugDrawContext {
public:
    // Over `buffer` of `size` bytes: each stream gets half. Stream 0 starts as the completed
    // (empty) frame and stream 1 is recorded; recording is off.
    QeDebugDrawContext(const QeFixedString32& name, uint8_t* buffer, uint32_t size);

    // Draw state.
    void setTransform(const QeMatrix4& matrix) { state.transform = matrix; }
    const QeMatrix4& getTransform() const { return state.transform; }
    void resetTransform();
    void setPosition(const QeVector4& position); // row 3 x, y, z; w kept
    void setScale(const QeVector4& scale);       // rows 0-2 times x, y, z
    void setColour(uint32_t packed) { state.colour = packed; }
    void setMode(uint8_t cameraIndex) { state.cameraIndex = cameraIndex; }
    void enableFlagA() { state.wireframe = 1; }
    void disableFlagA() { state.wireframe = 0; }
    void setFlagBInverted(bool depthTest) { state.depthTestOff = depthTest ? 0 : 1; }
    void setFlagC(bool on) { state.alphaToCoverage = on ? 1 : 0; }
    void setSegments(uint32_t count) { coneSegments = count; }

    // Primitives; points are 16 bytes (w unused), n counts points.
    void drawLines(const QeVector4* points, uint32_t n);
    void drawTriangles(const QeVector4* points, uint32_t n);
    void drawQuads(const QeVector4* points, uint32_t n);
    void drawColouredTriangles(const QeVector4* points, const uint32_t* colours, uint32_t n);
    void drawBox();                                 // unit box
    void drawCorners(const QeVector4* eightPoints); // world-space corners, QeAabb order
    void drawSphere();
    void drawRoundShape(float length); // capsule along local y
    void drawDisc();                   // cone
    void drawMarker();
    void drawPyramid();
    void drawText(const char* text); // faces the viewer unless on a screen layer

    // Groups: names are written whole; playback cuts them to 31 characters.
    void pushGroup(const QeStringBase& name);
    void popGroup();
    void disableGroup(const QeStringBase& name);

    // Both take a pending on/off request first.
    void markFrameStart(); // records a frame start when enabled
    void endFrame();       // records the end (an empty frame when off), then swaps the halves under the lock

    QeDebugDrawState state; // the state the next primitive records; callers may copy it
    QeMatrix4 cameraMatrix; // only turns world-space text to the viewer; identity

    const char* getName() const { return name.c_str(); }
    uint32_t getBufferSize() const { return bufferSize; }
    uint8_t* getBuffer() const { return buffer; }
    uint32_t getCurrentIndex() const { return current; }
    bool isEnabled() const { return enabled != 0; }

private:
    friend class QeDebugDraw;
    struct Piece {
        const void* data;
        uint32_t size;
    };
    void record(uint8_t code, const Piece* pieces = nullptr, uint32_t count = 0);
    void recordState(uint8_t code, const QeDebugDrawState& recorded, const Piece* pieces, uint32_t count);
    void recordPoints(uint8_t code, const QeVector4* points, uint32_t n);
    void recordName(uint8_t code, const QeStringBase& name);
    void swapStreams(); // under the lock; rewinds the new current stream
    // Owner thread. On: the playback half gets an empty frame; off: the frame in progress is
    // discarded. Either way recording restarts from an empty stream.
    void applyEnabled(bool on);
    void requestEnabled(bool on) { requested.store(on ? REQUEST_ON : REQUEST_OFF, std::memory_order_release); }
    void takeRequest();

    enum Request : uint8_t { REQUEST_NONE, REQUEST_OFF, REQUEST_ON };

    QeFixedString32 name;
    uint8_t* buffer;
    uint32_t bufferSize;
    QeMemoryStream streams[2];
    uint32_t current; // the stream being recorded
    QeCriticalSection lock;
    uint32_t sphereSegments, sphereRings, coneSegments;
    uint8_t enabled;
    std::atomic<uint8_t> requested{REQUEST_NONE};
};

} // namespace qevo
