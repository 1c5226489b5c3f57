// Reads back what a debug-draw context recorded: the completed half of its stream (after
// endFrame) as a list of records, and a one-line text per record for golden logs.
#pragma once
#include "renderer/device/debug/QeDebugDrawContext.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qetest {

struct DebugDrawRecord {
    uint8_t code = 0;
    qevo::QeDebugDrawState state{};
    std::vector<qevo::QeVector4> points;
    std::string name; // groups; the text of text records
    std::vector<uint32_t> colours; // coloured triangles, one per point
    float length = 0.0f; // round shapes
};

// The completed frame of `context`; stops at the end code or at a record that runs past the half.
inline std::vector<DebugDrawRecord> readDebugDrawFrame(const qevo::QeDebugDrawContext& context)
{
    using namespace qevo;
    std::vector<DebugDrawRecord> out;
    const uint32_t half = context.getBufferSize() / 2;
    const uint8_t* p = context.getBuffer() + (context.getCurrentIndex() ^ 1u) * half;
    const uint8_t* end = p + half;
    auto take = [&](void* to, size_t n) {
        if (size_t(end - p) < n)
            return false;
        memcpy(to, p, n);
        p += n;
        return true;
    };
    while (p < end) {
        DebugDrawRecord r;
        r.code = *p++;
        if (r.code == QE_DEBUG_DRAW_END_OF_FRAME)
            break;
        bool ok = true;
        switch (r.code) {
        case QE_DEBUG_DRAW_FRAME_START:
        case QE_DEBUG_DRAW_POP_GROUP:
            break;
        case QE_DEBUG_DRAW_PUSH_GROUP:
        case QE_DEBUG_DRAW_DISABLE_GROUP: {
            uint32_t n = 0;
            ok = take(&n, 4) && n <= size_t(end - p);
            if (ok) {
                r.name.assign(reinterpret_cast<const char*>(p), n > 0 ? n - 1 : 0);
                p += n;
            }
            break;
        }
        case QE_DEBUG_DRAW_LINES:
        case QE_DEBUG_DRAW_TRIANGLES:
        case QE_DEBUG_DRAW_QUADS: {
            uint32_t n = 0;
            ok = take(&r.state, sizeof(r.state)) && take(&n, 4) && uint64_t(n) * 16 <= uint64_t(end - p);
            if (ok) {
                r.points.resize(n);
                take(r.points.data(), n * 16u);
            }
            break;
        }
        case QE_DEBUG_DRAW_COLOURED_TRIANGLES: {
            uint32_t n = 0;
            ok = take(&r.state, sizeof(r.state)) && take(&n, 4) && uint64_t(n) * 20 <= uint64_t(end - p);
            if (ok) {
                r.points.resize(n);
                r.colours.resize(n);
                take(r.points.data(), n * 16u);
                take(r.colours.data(), n * 4u);
            }
            break;
        }
        case QE_DEBUG_DRAW_TEXT: {
            uint32_t n = 0;
            ok = take(&r.state, sizeof(r.state)) && take(&n, 4) && n <= size_t(end - p);
            if (ok) {
                r.name.assign(reinterpret_cast<const char*>(p), n);
                p += n;
            }
            break;
        }
        case QE_DEBUG_DRAW_BOX:
        case QE_DEBUG_DRAW_MARKER:
        case QE_DEBUG_DRAW_PYRAMID:
            ok = take(&r.state, sizeof(r.state));
            break;
        case QE_DEBUG_DRAW_SPHERE: {
            uint32_t words[2];
            ok = take(&r.state, sizeof(r.state)) && take(words, 8);
            break;
        }
        case QE_DEBUG_DRAW_CAPSULE: {
            uint32_t words[2];
            ok = take(&r.state, sizeof(r.state)) && take(&r.length, 4) && take(words, 8);
            break;
        }
        default:
            ok = false; // not written by the callers these tests read
            break;
        }
        if (!ok)
            break;
        out.push_back(r);
    }
    return out;
}

// "lines ff0000ff 2 outline": the primitive, its colour, its point count and flag A.
inline std::string describe(const DebugDrawRecord& r)
{
    using namespace qevo;
    const char* kind = "?";
    switch (r.code) {
    case QE_DEBUG_DRAW_FRAME_START: return "frame";
    case QE_DEBUG_DRAW_PUSH_GROUP: return "push " + r.name;
    case QE_DEBUG_DRAW_POP_GROUP: return "pop";
    case QE_DEBUG_DRAW_LINES: kind = "lines"; break;
    case QE_DEBUG_DRAW_TRIANGLES: kind = "triangles"; break;
    case QE_DEBUG_DRAW_BOX: kind = "box"; break;
    case QE_DEBUG_DRAW_SPHERE: kind = "sphere"; break;
    case QE_DEBUG_DRAW_CAPSULE: kind = "capsule"; break;
    default: break;
    }
    char text[96];
    snprintf(text, sizeof(text), "%s %08x %u%s", kind, unsigned(r.state.colour), unsigned(r.points.size()),
             r.state.wireframe != 0 ? " outline" : "");
    return text;
}

} // namespace qetest
