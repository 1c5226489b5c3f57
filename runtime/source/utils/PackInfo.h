// The description file of a content pack ("info_*.xml"): root "content", then "requirements"
// with a "version" of 0 or 1 (decimal or "0x" hexadecimal, compared unsigned), then "gvdb" with
// a non-empty "assetgroup" naming the pack's game-value asset group.
#pragma once
#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

static constexpr uint32_t kPackAssetGroupBytes = 64;

// Parses a whole description; true when it is well formed and accepted. `assetGroup` (64 bytes)
// is emptied first and gets at most 63 characters. The reader's workspace comes from `pool`.
bool parsePackInfo(const void* data, uint32_t size, qevo::QeIAllocPool& pool, char* assetGroup);

} // namespace game
