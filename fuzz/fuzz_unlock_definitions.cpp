// Unlock definitions from untrusted game values: the bytes are read as a game-value file, the
// unlock system loads its rules, monitors and titles from whatever "unlocks.*" records they hold
// (absent, negative and huge counts, unknown kind names, values of the wrong kind), and a short
// race runs over them. The first line of the input is also read as monitor parameter texts.
#include "QeFuzzHeap.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValueDatabase.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/players/unlocks/UnlockMonitor.h"
#include "gameplay/players/unlocks/UnlockSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace game;

static void parseTexts(const uint8_t* data, size_t size)
{
    const size_t line = size < 64 ? size : 64;
    std::string text(reinterpret_cast<const char*>(data), line);
    int32_t value = 0;
    int32_t direction = 0;
    UnlockMonitor::parseParameter(text.c_str(), &value, &direction);
    (void)findUnlockMonitorCreator(text.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    parseTexts(data, size);
    qefuzz::FuzzHeap<32u << 20> heap;
    {
        GameValueDatabase db;
        if (db.initialise(&heap, nullptr) != qevo::QE_OK)
            return 0;
        db.readFile(data, uint32_t(size));
        db.setReady();
        MessageSystem bus;
        if (bus.initialiseWithPool(heap) == qevo::QE_OK) {
            UnlockSystem unlocks;
            Player players[2];
            if (unlocks.initialiseWithPool(heap) == qevo::QE_OK) {
                for (uint32_t i = 0; i < 2; ++i) {
                    players[i].slotIndex = i;
                    players[i].setLocalIndex(int32_t(i));
                    unlocks.addPlayer(&players[i]);
                }
                unlocks.onGameValuesChanged();
                // The loader is bounded per collection; a damaged count cannot hold it for long.
                for (uint32_t frame = 0; frame < 20000 && unlocks.loadNextDefinition(); ++frame) {
                }
                unlocks.activateForRace();
                unlocks.onRaceStart();
                for (uint32_t frame = 0; frame < 30; ++frame)
                    unlocks.update(0.05f);
                unlocks.onRaceFinished();
                unlocks.deactivateForRace();
                unlocks.shutdown();
            }
            bus.shutdown();
        }
        db.shutdown();
    }
    return 0;
}
