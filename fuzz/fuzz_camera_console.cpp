// Console lines typed into the debug camera commands. Whatever the arguments, every camera keeps a
// mode below 7, a pad of -1 to 3, a field of view above 1 and a finite transform.
#include "architecture/high_level/ui/QeUILightEditor.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "gameplay/presentation/DebugCameraSystem.h"
#include "tasks/console/QeDebugConsole.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace game;

namespace {

// Stands in for the game behind the camera system: four blank viewports, karts at known places and
// no active cameras. The entry point turns the input into console lines, runs one update after
// each, and checks every camera's state once all lines are done. The console and the light editor
// outlive a single input, so the end of the run puts shared state back.
class Host : public DebugCameraHost {
public:
    uint32_t viewportCount() override { return 4; }
    qevo::QeViewport* viewport(uint32_t i) override { return i < 4 ? &ports[i] : nullptr; }
    void setLayout(uint32_t) override {}
    bool kartTransform(uint32_t k, qevo::QeMatrix4* out) override
    {
        if (k >= DebugCameraSystem::kKarts)
            return false;
        qevo::qeMatrixIdentity(out);
        // Each kart gets its own finite position: kart 3 stands at x = 3.
        out->row[3].x = float(k);
        return true;
    }
    void placeKart(uint32_t k, const qevo::QeMatrix4&) override
    {
        if (k >= DebugCameraSystem::kKarts)
            placedOutside = true;
    }
    void setAiActive(uint32_t, bool) override {}
    uint32_t activeCameraCount() override { return 0; }
    const qevo::QeCameraView* activeCamera(uint32_t) override { return nullptr; }

    qevo::QeViewport ports[4] = {};
    bool placedOutside = false;
};

bool finite(const qevo::QeMatrix4& m)
{
    // One NaN or infinite component in a row is enough to fail the matrix.
    for (const qevo::QeVector4& r : m.row)
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) || !std::isfinite(r.w))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 256)
        return 0;
    // The console stays up between inputs in the same process, so only the first one initialises
    // it.
    if (!qevo::QeDebugConsole::isInitialised())
        qevo::QeDebugConsole::initialise();
    static const char* const commands[] = {
        "dbwf ",        "nosplit ",  "split2h ",     "split2v ",      "split4 ",          "dbcamtext ",
        "dbcamsetpad ", "dbcamunsetpad ", "dbcamlock ", "dbcamlocktokart ", "dbcamreset ", "dbcamsetpos ",
        "dbcamsetfov ", "dbcamsetroll ", "dbcamkartdrop ", "dbcam ",     "edituih ",         "editui ",
        "edituis ",     "edituid "};
    constexpr size_t kCommands = sizeof(commands) / sizeof(commands[0]);
    Host host;
    DebugCameraSystem system;
    system.setHost(&host);
    system.setLightEditor(&qevo::QeUILightEditor::instance());
    system.registerCommands();
    // Each zero byte ends a line; the byte after it picks the next command.
    size_t i = 0;
    while (i < size) {
        // The trailing space in each table entry separates the command from its arguments: byte 26
        // gives 26 % 20 = 6, so the bytes 26, '1', 0 run "dbcamsetpad 1".
        std::string line = commands[data[i++] % kCommands];
        while (i < size && data[i] != 0)
            line.push_back(char(data[i++]));
        // Steps over the zero byte; at the end of the input it moves i to size + 1, which still
        // ends the loop.
        ++i;
        qevo::QeDebugConsole::execute(line.c_str());
        // One 60 Hz frame per line, so each command acts on the state the earlier ones left.
        system.update(1.0f / 60.0f);
    }
    for (uint32_t c = 0; c < DebugCameraSystem::kViewports; ++c) {
        if (system.getMode(c) >= kDebugCameraModeCount || system.getPad(c) < -1 || system.getPad(c) > 3)
            abort();
        // Written as a negated comparison so that a NaN field of view fails as well.
        if (!(system.getFov(c) > 1.0f) || !finite(system.getCamera(c).transform))
            abort();
    }
    system.shutdown();
    // These switches and the light editor are not owned by the local system, so they are reset
    // here to keep one input from affecting the next.
    DebugCameraSystem::resetSwitches();
    qevo::QeUILightEditor::instance().setEnabled(false);
    return 0;
}
