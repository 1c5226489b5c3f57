// A ghost buffer from storage or a download: whatever its bytes, the check refuses it or the
// store takes it, and the index rebuild and every replayed pose stay inside the buffer. Inputs
// shorter than a buffer are checked as they are, then padded with zeros to a whole buffer.
#include "QeFuzzCHeapPool.h"
#include "gameplay/ghosts/GhostBuffer.h"
#include "gameplay/ghosts/GhostStore.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint32_t given = size < game::kGhostBufferBytes ? uint32_t(size) : game::kGhostBufferBytes;
    (void)game::ghostCheckBuffer(data, given);
    std::vector<uint8_t> buffer(game::kGhostBufferBytes, 0);
    if (given > 0)
        memcpy(buffer.data(), data, given);
    qefuzz::CHeapPool pool;
    game::GhostStore store(pool, nullptr, 0);
    if (store.initialise() != qevo::QE_OK)
        return 0;
    if (store.setPendingDownload(buffer.data(), game::kGhostBufferBytes, "fuzz") == qevo::QE_OK)
        store.rebuildPlayIndex();
    if (store.loadBuffer(buffer.data(), game::kGhostBufferBytes, "fuzz") != qevo::QE_OK)
        return 0;
    store.rebuildPlayIndex();
    const game::GhostBufferHeader header = game::ghostReadHeader(store.getPlayBuffer());
    const float times[] = {-1.0f, 0.0f, header.time * 0.5f, header.time, header.time + 1.0f, 1e30f};
    for (float time : times) {
        game::GhostPose pose;
        if (store.evaluatePose(time, &pose)) {
            qevo::QeMatrix4 matrix;
            game::ghostPoseMatrix(pose, &matrix);
        }
        store.play(time, nullptr, nullptr);
    }
    store.inspectPlayBuffer();
    return 0;
}
