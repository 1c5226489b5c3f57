// On-screen message records as any sender may post them: the bytes are a run of records, each
// its claimed size (one byte) and up to 88 bytes of record, with a frame of the display between
// them. Whatever they hold, the display keeps a known current type, a queue of known types with
// none twice, and terminated texts.
#include "game_event_structure/Player.h"
#include "gameplay/GameMessage.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"
#include "osd/elements/OsdElementsStandings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace game;

namespace {

// Labels with brackets, so that every substitution runs; slot 1 is female, corner 5 exists.
class FuzzRace final : public OsdRaceView {
public:
    FuzzRace()
    {
        for (uint32_t slot = 0; slot < 2; ++slot) {
            drivers[slot].slotIndex = slot;
            drivers[slot].raceData = &raceData[slot];
        }
        drivers[0].setLocalIndex(0);
        drivers[1].genderChosen = true;
        drivers[1].chosenGender = 1;
    }
    int32_t raceFlowState() const override { return 2; }
    uint32_t localPlayerCount() const override { return 1; }
    Player* localPlayer(uint32_t q) const override { return q == 0 ? &drivers[0] : nullptr; }
    int32_t raceMode() const override { return 0; }
    int32_t startLightStep() const override { return -1; }
    bool isSafetyCarOut() const override { return false; }
    uint32_t currentLapMs(int32_t) const override { return 0; }
    int32_t currentLap(int32_t) const override { return 1; }
    int32_t lapCount() const override { return 3; }
    int32_t racePosition(int32_t) const override { return 0; }
    bool parTimesMs(uint32_t*) const override { return false; }
    Player* participant(uint32_t slot) const override { return slot < 2 ? &drivers[slot] : nullptr; }
    bool isFemale(const Player& player) const override { return player.chosenGender == 1; }
    bool playerName(const Player&, char* out, uint32_t capacity) const override
    {
        std::snprintf(out, capacity, "%s", "a driver with a long name [x]");
        return true;
    }
    bool corner(int32_t id, const char** name, const Player** owner) const override
    {
        *name = "[corner]";
        *owner = nullptr;
        return id == 5;
    }
    const char* localise(const char* key) const override { return key[0] == 'l' ? "[a] and [b] then [" : nullptr; }

    mutable Player drivers[2] = {Player(Player::eTypeProfile), Player(Player::eTypeAI)};
    PlayerRaceData raceData[2];
};

bool terminated(const char* text, size_t bytes)
{
    return memchr(text, '\0', bytes) != nullptr;
}

void check(const OnScreenMessageRecord& record)
{
    const OsdMessageDisplayRecord& shown = record.display;
    if (shown.current < -1 || shown.current >= kMessageTypes)
        abort();
    if (!terminated(record.text, sizeof(record.text)) || !terminated(shown.text, sizeof(shown.text)) ||
        !terminated(shown.messageText, sizeof(shown.messageText)))
        abort();
    bool seen[kMessageTypes] = {};
    for (const OsdQueuedMessage& entry : shown.queue) {
        if (entry.type < -1 || entry.type >= kMessageTypes || !terminated(entry.text, sizeof(entry.text)))
            abort();
        if (entry.type >= 0 && seen[entry.type])
            abort();
        if (entry.type >= 0)
            seen[entry.type] = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    static FuzzRace race;
    static OsdTuning tuning;
    OsdElementOnScreenMessage element(OsdElementLinks{&race, &tuning});
    element.attach(0, &race.drivers[0]);
    while (size > 0) {
        // The claimed size may be short of the record or past what was sent, as a sender's may.
        const uint32_t claimed = data[0];
        const size_t taken = size - 1 < sizeof(GameMessage) ? size - 1 : sizeof(GameMessage);
        alignas(GameMessage) uint8_t bytes[sizeof(GameMessage)] = {};
        memcpy(bytes, data + 1, taken);
        GameMessageHeader header{0, claimed < taken ? claimed : uint32_t(taken)};
        memcpy(bytes, &header, sizeof(header) <= taken ? sizeof(header) : 0);
        if (taken >= sizeof(header))
            element.onMessage(reinterpret_cast<const GameMessageHeader*>(bytes));
        check(element.record);
        // The animation's steps as the control takes them, then a frame of the display.
        OsdMessageDisplayRecord& shown = element.record.display;
        if (shown.state == kMessageStarting || shown.state == kMessageHideRequested)
            ++shown.state;
        else if (shown.state == kMessageShowAnimation)
            osdMessageShown(shown);
        else if (shown.state == kMessageHideAnimation)
            osdMessageHidden(shown);
        element.update(float(claimed) / 64.0f);
        check(element.record);
        data += 1 + taken;
        size -= 1 + taken;
    }
    element.detach();
    return 0;
}
