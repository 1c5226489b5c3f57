// A small world for the unlock tests: a message bus, an unlock system over a test pool, twelve
// players each "driving" a stand-in kart (an address the monitors only compare and hand to the
// race view), and a race view whose answers the test sets. Optional game values from tuning text.
#pragma once
#include "compiler/TuningSource.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValueDatabase.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/unlocks/UnlockMonitor.h"
#include "gameplay/players/unlocks/UnlockRaceView.h"
#include "gameplay/players/unlocks/UnlockRule.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unlocktest {

using namespace game;

constexpr uint32_t kKarts = 12;

class TestRaceView final : public UnlockRaceView {
public:
    // Searches by address. A kart that is not listed has no driver, whereas index() answers 0 for
    // the same kart.
    Player* driverOf(const Kart* kart) const override
    {
        for (uint32_t i = 0; i < kKarts; ++i)
            if (karts[i] == kart)
                return drivers[i];
        return nullptr;
    }
    int32_t racePosition(const Kart* kart) const override { return positions[index(kart)]; }
    float trackDistance(const Kart* kart) const override { return distances[index(kart)]; }
    float speed(const Kart* kart) const override { return speeds[index(kart)]; }
    // Ignores both karts: one shared value stands for the distance of whichever pair is asked
    // about.
    float distanceBetween(const Kart*, const Kart*) const override { return apart; }
    float raceTime() const override { return time; }
    int32_t raceMode() const override { return mode; }
    int32_t teamMode() const override { return teamModeValue; }
    // Looks up by the player's slotIndex, not by kart, so a non-null player needs a slot below
    // kKarts. A null player gets -1, the same answer as the default entries of `teams`.
    int32_t teamOf(const Player* player) const override { return player != nullptr ? teams[player->slotIndex] : -1; }
    bool isHudVisible() const override { return hud; }
    bool isTimeTrialEvent() const override { return timeTrialEvent; }
    int32_t currentEventIndex() const override { return eventIndex; }
    uint32_t finisherCount() const override { return finishers; }
    // Places count from 0: with `finishers` at 2, places 0 and 1 answer, while place 2 gives
    // nullptr and leaves *finishTime untouched.
    const Player* finisher(uint32_t place, float* finishTime) const override
    {
        if (place >= finishers)
            return nullptr;
        if (finishTime != nullptr)
            *finishTime = finishTimes[place];
        return finishOrder[place];
    }

    // An unknown kart falls back to slot 0, so its position, distance and speed read as those of
    // kart 0 instead of failing.
    uint32_t index(const Kart* kart) const
    {
        for (uint32_t i = 0; i < kKarts; ++i)
            if (karts[i] == kart)
                return i;
        return 0;
    }

    const Kart* karts[kKarts] = {};
    Player* drivers[kKarts] = {};
    int32_t positions[kKarts] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    float distances[kKarts] = {};
    float speeds[kKarts] = {};
    int32_t teams[kKarts] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float apart = 5.0f;
    float time = 10.0f;
    int32_t mode = 0;
    int32_t teamModeValue = 0;
    bool hud = true;
    bool timeTrialEvent = false;
    int32_t eventIndex = -1;
    const Player* finishOrder[kKarts] = {};
    float finishTimes[kKarts] = {};
    // Says how many leading entries of finishOrder and finishTimes count. It must not exceed
    // kKarts, the size of both arrays.
    uint32_t finishers = 0;
};

// Records every message of the names it is given.
struct MessageRecorder {
    struct Seen {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    // Only collects the name; nothing is subscribed until start(). Both vectors grow together, so
    // index k pairs a subscription with its name. Listen for a name once, because the handler's
    // search does not stop at its first match.
    void listen(const char* name)
    {
        subscriptions.emplace_back();
        names.push_back(name);
    }
    void start()
    {
        for (size_t i = 0; i < subscriptions.size(); ++i) {
            MessageSubscription& s = subscriptions[i];
            s.target = this;
            // The lambda captures nothing and finds its recorder through `target`. The record
            // carries an id and no name, so the name is recovered by comparing ids with the
            // subscriptions.
            s.handler = [](void* target, const GameMessageHeader* record) {
                MessageRecorder* self = static_cast<MessageRecorder*>(target);
                for (size_t k = 0; k < self->subscriptions.size(); ++k)
                    if (self->subscriptions[k].id == record->id) {
                        // Copies the whole record, header included, so the test can read it after
                        // the send has returned.
                        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
                        self->seen.push_back({self->names[k], std::vector<uint8_t>(bytes, bytes + record->size)});
                    }
            };
            GameMessageBus::get()->subscribe(names[i].c_str(), &s);
        }
    }
    uint32_t count(const char* name) const
    {
        uint32_t n = 0;
        for (const Seen& s : seen)
            n += s.name == name ? 1 : 0;
        return n;
    }
    // The bus was given the addresses of these elements, so they are cancelled before the vector
    // frees them. A recorder declared after the world is destroyed first, while the bus is still
    // up.
    ~MessageRecorder()
    {
        for (MessageSubscription& s : subscriptions)
            s.cancel();
    }
    std::vector<MessageSubscription> subscriptions; // reserved before start: never moves after
    std::vector<std::string> names;
    std::vector<Seen> seen;
};

struct UnlockWorld {
    explicit UnlockWorld(const std::string& tuning = "")
    {
        EXPECT_EQ(bus.initialiseWithPool(pool), qevo::QE_OK);
        EXPECT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        if (!tuning.empty()) {
            // The text is turned into a game value file in memory and read back through readFile,
            // so the values take the file route into the database.
            qetool::TuningSet set;
            std::string error;
            EXPECT_TRUE(qetool::readTuningSource("unlocks", tuning.data(), tuning.size(), &set, &error)) << error;
            const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
            EXPECT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
        }
        database.setReady();
        EXPECT_EQ(system.initialiseWithPool(pool), qevo::QE_OK);
        system.setRaceView(&view);
        for (uint32_t i = 0; i < kKarts; ++i) {
            players[i].slotIndex = i;
            players[i].setLocalIndex(int32_t(i));
            players[i].setKart(kart(i));
            view.karts[i] = kart(i);
            view.drivers[i] = &players[i];
        }
    }
    // Shuts down in the reverse of the order in which the constructor initialised them.
    ~UnlockWorld()
    {
        system.shutdown();
        database.shutdown();
        bus.shutdown();
    }
    // No Kart lives at this address: it may be compared or passed on, but not dereferenced.
    // Separate array elements give each player a distinct kart.
    Kart* kart(uint32_t i) { return reinterpret_cast<Kart*>(&kartStandIns[i]); }
    // Lists players 0 .. n-1 as PLAYERADDED would.
    void listPlayers(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            system.addPlayer(&players[i]);
    }
    // Loads every record of the current game values.
    void load()
    {
        // The change notice comes first, then the call in the loop condition does the loading
        // until it returns false.
        system.onGameValuesChanged();
        while (system.loadNextDefinition()) {
        }
    }
    // The header has to be the record's first member, since the size passed covers the whole
    // record counted from the header's address.
    template <class Record>
    void send(Record& record, const char* name)
    {
        bus.send(&record.header, name, sizeof(record));
    }
    void sendEmpty(const char* name)
    {
        GameMessageHeader header = {};
        bus.send(&header, name, sizeof(header));
    }

    // Declared first and so destroyed last, after the members that were initialised with it.
    qetest::QeTestPool pool;
    MessageSystem bus;
    GameValueDatabase database;
    TestRaceView view;
    UnlockSystem system;
    Player players[kKarts];
    struct alignas(16) StandIn {
        uint8_t bytes[16];
    };
    StandIn kartStandIns[kKarts] = {};
};

// A monitor of no kind: the tests mark it directly.
class BareMonitor final : public UnlockMonitor {
public:
    BareMonitor(UnlockSystem& system, qevo::QeIAllocPool& pool) : UnlockMonitor(system, pool, {{}, 0}) {}
    void setDeferredClear(bool on) { deferredClear = on; }
    // The object is built in pool memory, so it must not be passed to plain delete. An exhausted
    // pool gives nullptr.
    static UnlockMonitor* create(qevo::QeIAllocPool& pool, UnlockSystem& system)
    {
        void* memory = pool.allocate(sizeof(BareMonitor), alignof(BareMonitor));
        return memory != nullptr ? new (memory) BareMonitor(system, pool) : nullptr;
    }

protected:
    void onMessage(uint32_t, const GameMessageHeader*) override {}
};

} // namespace unlocktest
