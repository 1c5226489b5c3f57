// Action-map assets built on one thread while the update thread interns names, connects devices,
// updates the maps and queries them: the name table and the preset list are shared.
#include "QeFakeInputLibrary.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/memory/QePoolNew.h"
#include "input/system/QeActionMapAsset.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace qevo;
using qetest::QeFakeInputLibrary;

// Runs two threads against one input system. The asset thread parses 200 small documents into it,
// each holding one map with one action, while the main thread plays the update thread and loops
// over interning, device reports, binding updates and queries. An atomic flag ends the loop once
// the last document is in. The final checks run after the join, when nothing else touches the
// system.
TEST(QeInputSystemThreads, AssetsReadWhileTheUpdateThreadRuns)
{
    constexpr int kDocuments = 200;
    QeIAllocPool& pool = qeGetSystemPool(); // safe from any thread
    const QeInputControlNames& names = qeInputControlNames();
    QeInputSystem system(pool);
    QeFakeInputLibrary* pad = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libXInput, names.xinputPad,
                                                                 names.xinputControls, QE_INPUT_XINPUT_CONTROLS);
    ASSERT_EQ(system.addLibrary(pad), QE_OK);
    uint32_t player = 0;
    ASSERT_EQ(system.addPlayer(&player), QE_OK);

    std::atomic<bool> loaded{false};
    std::thread assets([&] {
        // Document i gets priority i + 1, so priorities run from 1 to 200 with no ties and
        // asset_199 ends up highest.
        for (int i = 0; i < kDocuments; ++i) {
            const std::string document = "<ActionMap actionMapName='asset_" + std::to_string(i) +
                                         "' deviceName='xinput_pad' priority='" + std::to_string(i + 1) +
                                         "'><Action actionName='Asset Action " + std::to_string(i) +
                                         "'><Axis axisName='xinput_button_a'/></Action></ActionMap>";
            QeActionMapAsset asset(document.data(), uint32_t(document.size()));
            // EXPECT and not ASSERT: a fatal failure would return from the lambda before the flag
            // is set, and the update loop would then run forever.
            EXPECT_EQ(asset.readInto(&system, pool), QE_OK);
        }
        loaded.store(true);
    });

    // The update thread: its own names, device reports, updates and queries, until every asset is in.
    int frame = 0;
    // Both conditions must be met, so at least 50 frames run even if the assets finish first.
    while (!loaded.load() || frame < 50) {
        // Names repeat after 300 frames, so a long run mixes new entries with look-ups of existing
        // ones.
        const std::string name = "Update Name " + std::to_string(frame % 300);
        const QeInputActionIdWrapper id(name.c_str());
        // In each run of eight frames the pad connects on frame 0 and disconnects on frame 4, so
        // updates meet both states.
        if ((frame & 7) == 0)
            pad->connect(0);
        else if ((frame & 7) == 4)
            pad->disconnect(0);
        pad->set(0, "xinput_button_a", float(frame & 1));
        system.pollDevices(0.016);
        system.assignAllSources(player);
        EXPECT_EQ(system.updateBindings(), QE_OK);
        system.isActionDown(player, id);
        system.getActionValue(QE_INPUT_DEFAULT_PLAYER, QeInputActionIdWrapper("Asset Action 0"));
        system.bestPresetName(names.xinputPad);
        ++frame;
    }
    assets.join();
    EXPECT_EQ(system.presetCount(), uint32_t(kDocuments));
    // With 200 documents this is asset_199, the one with priority 200, whatever the threads'
    // interleaving was.
    EXPECT_EQ(system.bestPresetName(names.xinputPad), QeInputActionIdWrapper(("asset_" + std::to_string(kDocuments - 1)).c_str()));
    system.shutdown();
}
