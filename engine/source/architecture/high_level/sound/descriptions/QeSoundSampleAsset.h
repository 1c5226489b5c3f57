// What the sound system reads of a loaded sample asset: the bytes a voice plays and a use count
// of the voices playing them. The sound module's sample asset class fills one per asset and
// sets `unloading` before it lets the bytes go; a clip refuses to start on such a sample and a
// playing one stops at its next update. Sound update thread only.
#pragma once
#include <cstdint>

namespace qevo {

class QeSoundSampleAsset {
public:
    // False (no use taken) while the asset is being unloaded or has no bytes.
    bool takeUse()
    {
        if (unloading || data == nullptr || byteCount == 0)
            return false;
        ++useCount;
        return true;
    }
    void releaseUse()
    {
        if (useCount > 0)
            --useCount;
    }

    const void* data = nullptr; // the encoded sample the device plays; owned by the asset
    uint32_t byteCount = 0;
    int32_t useCount = 0;
    bool unloading = false;
};

} // namespace qevo
