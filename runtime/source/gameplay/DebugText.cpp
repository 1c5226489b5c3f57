// Shadowed debug text through a sink or the trace.
#include "gameplay/DebugText.h"

#include "base/core/QeTrace.h"

namespace game {

namespace {
DebugTextSink s_sink = nullptr;
void* s_context = nullptr;
} // namespace

DebugTextSink setDebugTextSink(DebugTextSink sink, void* context)
{
    const DebugTextSink previous = s_sink;
    s_sink = sink;
    s_context = context;
    return previous;
}

void debugDrawTextShadowed(const char* text, float x, float y, uint32_t colour)
{
    const uint32_t opaque = colour | 0xFF000000u;
    if (s_sink != nullptr) {
        s_sink(text, x, y, opaque, s_context);
        return;
    }
    // Printed once: the shadow adds nothing to a trace.
    qevo::qeTraceChannel("DEBUG_TEXT", "%.3f %.3f %08X %s\n", double(x), double(y), unsigned(opaque), text);
}

} // namespace game
