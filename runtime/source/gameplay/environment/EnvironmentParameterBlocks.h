// The environment's two shader parameter blocks: every entry one vector, written per player
// through the scopes "player1".."player4", read by the surfaces of that player's view. Block 1
// serves lit surfaces (key light ramp, fog, player and team colours, front-end light), block 2
// water and reflections besides. A shader's constant buffer reads a block when it declares
// exactly that block's names, in this order, one float4 each.
#pragma once
#include <cstdint>

namespace qevo {
class QeRenderer;
}

namespace game {

static constexpr uint32_t kEnvironmentBlock1Size = 21;
static constexpr uint32_t kEnvironmentBlock2Size = 26;
extern const char* const kEnvironmentBlock1Names[kEnvironmentBlock1Size];
extern const char* const kEnvironmentBlock2Names[kEnvironmentBlock2Size];

// Render thread (the synchronise step): both blocks made and registered with `renderer`, pixel
// stage. Every registered block is copied into every scene's buffer (both together 0.8 KB), which
// the renderer grows to hold them. False when a block cannot be made (a surface then keeps the
// renderer's key light and fog).
bool registerEnvironmentParameterBlocks(qevo::QeRenderer& renderer);

// What one drawn object of the players `playerBits` (bit n: PLAYER_(n+1)) takes: "p_playerIDAsFlag"
// has lane n at 1 for each of its players; with i the highest of them (0 for none),
// "p_playerIDAsCount" = (i, 1 when mirrored else 0, i, i). Returns i: the viewport whose scope
// holds the copy to write.
uint32_t environmentPlayerParameters(uint32_t playerBits, bool mirrorMode, float flag[4], float count[4]);

} // namespace game
