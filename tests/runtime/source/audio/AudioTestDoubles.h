// Test doubles of the game audio's race view and asset-group loader: karts placed by hand with
// emitters made on demand, and asset-group requests that finish when the test says so.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "audio/AudioRaceView.h"
#include "audio/AudioSlotTable.h"

#include <map>
#include <string>
#include <vector>

namespace qetest {

// Karts placed by hand, by player slot.
class FakeAudioRace : public game::AudioRaceView {
public:
    bool getKart(uint32_t slot, game::AudioKartState* out) override
    {
        auto it = karts.find(slot);
        if (it == karts.end())
            return false;
        *out = it->second;
        return true;
    }
    // Indexing the map creates a default kart for a slot that was never placed, so a test that
    // reads the flag back should place the kart first.
    void setKartAudible(uint32_t slot, bool audible) override { karts[slot].audible = audible; }
    // The emitter is created on the first request and kept in the slot's entry, so later calls for
    // that slot return the same object and tests can compare pointers with it.
    qevo::QeSoundGameObject* getKartEmitter(uint32_t slot) override
    {
        // This check comes before the array is touched, so an unplaced slot yields null and no
        // emitter is made for it.
        if (karts.count(slot) == 0)
            return nullptr;
        if (emitters[slot].isEmpty())
            qevo::qeSoundCreateGameObject(&emitters[slot]);
        return emitters[slot].get();
    }
    uint32_t getLayout() override { return layout; }
    int32_t getRaceState() override { return raceState; }
    uint32_t getLocalPlayerCount() override
    {
        uint32_t count = 0;
        for (const auto& kart : karts)
            count += kart.second.playerKind == 0 ? 1 : 0;
        return count;
    }
    ~FakeAudioRace() override
    {
        // Walks the whole array, including slots whose emitter was never requested, and releases
        // through the reference itself.
        for (qevo::QeSoundGameObjectRef& emitter : emitters)
            qevo::qeSoundReleaseGameObject(&emitter);
    }

    // Placing a slot again moves the kart already there: kind, indexes and position are
    // overwritten, while `audible` keeps its value. The returned reference stays valid while other
    // karts are added, because map entries do not move.
    game::AudioKartState& place(uint32_t slot, int32_t kind, int32_t localIndex, float x, float z = 0.0f, int32_t roster = 0)
    {
        game::AudioKartState& kart = karts[slot];
        kart.playerKind = kind;
        kart.localIndex = localIndex;
        kart.rosterIndex = roster;
        kart.position[0] = x;
        kart.position[1] = 0.0f;
        kart.position[2] = z;
        return kart;
    }

    std::map<uint32_t, game::AudioKartState> karts;
    qevo::QeSoundGameObjectRef emitters[kSlots];
    uint32_t layout = 0;
    int32_t raceState = 2;
};

// Asset-group requests that finish when the test says so.
class FakeAudioGroupLoader : public game::AudioAssetGroupLoader {
public:
    struct FakeRequest : Request {
        FakeRequest(const char* group, bool load) : group(group), load(load) {}
        std::string group;
        bool load;
        qevo::QEerrno status = qevo::QE_EINPROGRESS;
    };
    qevo::QEerrno request(const char* group, bool load, Request** out) override
    {
        // A refusal hands back no request and is not logged, so `requests` lists accepted ones
        // alone.
        if (refuse) {
            *out = nullptr;
            return qevo::QE_ENOENT;
        }
        FakeRequest* request = new FakeRequest(group, load);
        live[request] = true;
        *out = request;
        requests.push_back(std::string(load ? "load " : "unload ") + group);
        return qevo::QE_OK;
    }
    qevo::QEerrno poll(Request* request) override { return static_cast<FakeRequest*>(request)->status; }
    void release(Request* request) override
    {
        // The entry leaves `live` before the object is deleted, so `finish` cannot reach a freed
        // request.
        live.erase(static_cast<FakeRequest*>(request));
        delete request;
    }
    // Every open request of the group finishes with `status`.
    void finish(const std::string& group, qevo::QEerrno status = qevo::QE_OK)
    {
        // Only the status changes here; the code under test notices at its next `poll`. Requests
        // opened later start in progress again and need their own `finish`.
        for (auto& entry : live)
            if (entry.first->group == group)
                entry.first->status = status;
    }
    std::map<FakeRequest*, bool> live;
    std::vector<std::string> requests;
    bool refuse = false;
};

} // namespace qetest
