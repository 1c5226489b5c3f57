// Profile save blocks from untrusted bytes: each block reads the input; a block that reads it
// must write back the bytes it consumed, and one that fails must be at its defaults.
#include "base/core/streams/QeMemoryStream.h"
#include "game_event_structure/ProfileBlocks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace game;

static void check(ProfileComponent& block, const uint8_t* data, size_t size)
{
    qevo::QeMemoryReadStream in(data, uint32_t(size));
    const bool read = block.read(in) == qevo::QE_OK;
    uint8_t out[512];
    qevo::QeMemoryStream stream(out, sizeof(out));
    if (block.write(stream) != qevo::QE_OK || stream.tell() != block.getSaveSize())
        abort();
    if (read && memcmp(out, data, block.getSaveSize()) != 0)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    DifficultyProfileBlock difficulty;
    check(difficulty, data, size);
    if (size < difficulty.getSaveSize() && difficulty.getGlobalAbility() != 60.0f)
        abort();
    TimeTrialProfileBlock timeTrial;
    check(timeTrial, data, size);
    uint64_t entry = 0;
    if (size < timeTrial.getSaveSize() && (timeTrial.getEntry(0, 0, &entry) != 0 || entry != TimeTrialProfileBlock::kNoTime))
        abort();
    return 0;
}
