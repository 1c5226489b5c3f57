// The renderer's stage times as the debug OSD prints them: nine named stages whose values the
// renderer writes into the device's draw statistics each frame (microseconds of the render
// thread). A view over one statistics record; it owns nothing.
#pragma once
#include <cstdint>

namespace qevo {

struct QeGfxDrawStatistics;

class QeRnFrameProfile {
public:
    enum Stage : uint32_t {
        DRAW_SCENE, SCENE_SETUP, SCENE_UPDATE, SCENE_SCB, SCENE_VIS, SCENE_SORT, PARTICLE_FILE, SCENE_SUBMIT,
        SCENE_CLEANUP, STAGE_COUNT
    };

    explicit QeRnFrameProfile(const QeGfxDrawStatistics& statistics) : statistics(statistics) {}

    static const char* stageName(uint32_t stage); // "" past the last
    // "%s : %d" with the stage's name and value, cut to `size`; an empty text past the last stage.
    void formatLine(char* buffer, uint32_t size, uint32_t stage) const;

private:
    const QeGfxDrawStatistics& statistics;
};

} // namespace qevo
