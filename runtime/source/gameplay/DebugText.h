// Shadowed debug text on screen: one line a call, positions as fractions of the screen. Until
// the debug-draw text path is wired to the game, each line goes to the installed sink, or is
// printed on the trace channel "DEBUG_TEXT" when none is installed. Update thread.
#pragma once
#include <cstdint>

namespace game {

typedef void (*DebugTextSink)(const char* text, float x, float y, uint32_t colour, void* context);

// Installs a sink (null: back to printing); returns the previous one.
DebugTextSink setDebugTextSink(DebugTextSink sink, void* context);
// `colour` is 32-bit ARGB; its top byte is forced opaque. The one-pixel black shadow is the
// drawing layer's: a sink or the trace gets each line once.
void debugDrawTextShadowed(const char* text, float x, float y, uint32_t colour);

} // namespace game
