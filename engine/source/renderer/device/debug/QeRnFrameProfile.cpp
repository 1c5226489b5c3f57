/*
 * Turns a stage index and the time recorded for it into one line of text, with the same bound
 * check guarding the name table and the statistics array.
 */
#include "renderer/device/debug/QeRnFrameProfile.h"

#include "base/core/text/QeStringUtil.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"

namespace qevo {

namespace {
// Indexed by Stage, so the order here must follow the enum.
const char* const kStageNames[QeRnFrameProfile::STAGE_COUNT] = {
    "Draw Scene", "Scene Setup",   "Scene Update", "Scene SCB",    "Scene Vis",
    "Scene Sort", "Particle File", "Scene Submit", "Scene Cleanup"};
} // namespace

const char* QeRnFrameProfile::stageName(uint32_t stage)
{
    return stage < STAGE_COUNT ? kStageNames[stage] : "";
}

void QeRnFrameProfile::formatLine(char* buffer, uint32_t size, uint32_t stage) const
{
    if (size == 0)
        return;
    if (stage >= STAGE_COUNT) {
        buffer[0] = '\0';
        return;
    }
    qeStringFormat(buffer, size, "%s : %d", kStageNames[stage], int(statistics.stageTimes[stage]));
}

} // namespace qevo
