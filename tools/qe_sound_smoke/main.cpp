// qe_sound_smoke [--frames N]: starts the sound system with the project's least settings on the
// default OpenAL device (ALSOFT_DRIVERS=null without a sound card), runs N updates, shuts down,
// then starts and stops it once more. Exit 0 when every start succeeded.
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "base/core/memory/QeMemorySystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qevo;

static int32_t runOnce(uint32_t frames)
{
    QeMemorySystem general(QeAllocDesc("IXO_SOUND_GENERAL"));
    QeMemorySystem descriptions(QeAllocDesc("IXO_SOUND_META_DATA"));
    QeMemorySystem instances(QeAllocDesc("IXO_SOUND_INSTANCES"));
    QeSoundSettings settings;
    soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
    const int32_t status = qeSoundTakeStatus();
    if (status == 0) {
        for (uint32_t i = 0; i < frames; ++i)
            soundSystemUpdate();
    }
    soundSystemShutdown();
    return status;
}

int main(int argc, char** argv)
{
    uint32_t frames = 1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = uint32_t(strtoul(argv[++i], nullptr, 10));
        } else {
            fprintf(stderr, "usage: qe_sound_smoke [--frames N]\n");
            return 2;
        }
    }
    const int32_t first = runOnce(frames);
    const int32_t second = runOnce(1);
    printf("qe_sound_smoke: %u frames, start status %d, second start status %d\n", frames, first, second);
    return first == 0 && second == 0 ? 0 : 1;
}
