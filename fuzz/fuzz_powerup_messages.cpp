// The power-up messages 20-39 from an untrusted peer, through the group's decoder and into its
// handler. A refused packet leaves the record alone; an accepted one passes the group's checks,
// is written again and reads back as the same id, and its handler runs against a world that
// answers every query (a kart for every index, a weapon for every handle).
#include "QeFuzzNetDecode.h"
#include "QeFuzzNetRewrite.h"
#include "gameplay/network/NetPowerupMessages.h"
#include "gameplay/powerups/PowerupUseRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace network;

namespace {

struct AnsweringWorld : PowerupNetWorld {
    alignas(16) uint8_t karts[12][16] = {};
    game::PowerupUseRequest request;
    int32_t held = 0;

    uint32_t localPeer() const override { return 1; }
    game::Kart* findKart(uint32_t index) override
    {
        if (index >= 12)
            abort(); // the checks must keep indices in range
        return reinterpret_cast<game::Kart*>(karts[index]);
    }
    uint32_t playerIndexOf(const game::Kart*) override { return 0; }
    uint32_t victimStateOf(const game::Kart&) override { return 0; }
    NetPowerupUse describeUse(const game::PowerupUseRequest&) override { return {}; }
    game::PowerupUseRequest* makeRequest(const NetPowerupUse& use, game::Kart&) override
    {
        if (use.kind >= kNetPowerupKinds || use.user >= 12)
            abort();
        ++held;
        return &request;
    }
    void releaseRequest(game::PowerupUseRequest&) override { --held; }
    uint32_t countHit(game::PowerupUseRequest&, float* awardTime) override
    {
        *awardTime = 0.0f;
        return 1;
    }
    void useKindWithRequest(uint32_t, game::PowerupUseRequest&) override {}
    void sendGameMessage(game::GameMessageHeader*, const char*, uint32_t) override {}
    void spawnWeapon(uint32_t pool, game::PowerupUseRequest&, uint32_t owner, uint32_t serial,
                     const qevo::QeMatrix4*) override
    {
        if (pool >= kNetWeaponPools || owner == 0 || owner > kNetMaxPeer || serial > kNetMaxSerial)
            abort();
    }
    uint32_t findWeaponKind(uint32_t owner, uint32_t serial) override { return (owner + serial) % 11; }
    void releaseWeapon(uint32_t, uint32_t) override {}
    void applyWeaponState(uint32_t, uint32_t, const NetMotionState& s) override
    {
        if (s.state >= kNetWeaponModes)
            abort();
    }
    void hitWithWeapon(uint32_t, uint32_t, game::Kart&, game::PowerupUseRequest*, const qevo::QeVector4&,
                       uint32_t) override
    {
    }
    void setRainCloudTarget(uint32_t, uint32_t, game::Kart*, bool) override {}
    void applyBalloonLaunch(uint32_t, uint32_t, const qevo::QeVector4&, const qevo::QeVector4&, bool,
                            const qevo::QeVector4&) override
    {
    }
    void setSafetyCarValue(uint32_t, uint32_t, uint32_t value) override
    {
        if (value >= kNetWeaponValues)
            abort();
    }
    void setShockwaveVelocity(uint32_t, uint32_t, const qevo::QeVector4&) override {}
    void teleportPhase(PowerupMessage, game::Kart&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    alignas(8) uint8_t record[kNetMaxRecord];
    uint32_t id = 0;
    if (!qefuzz::decodeNetRecord(powerupDecodeNetMessage, data, size, record, sizeof(record), &id))
        return 0;
    const NetGameMessage& message = *reinterpret_cast<const NetGameMessage*>(record);
    if (id < kNetPowerupFirstId || id > kNetPowerupLastId || message.id != id || !powerupNetMessageValid(message))
        abort();
    qefuzz::expectRewritesAlike(powerupDecodeNetMessage, message, id);
    AnsweringWorld world;
    PowerupNetMessages group;
    group.world = &world;
    group.onMessage(message, int32_t(size % 14) - 1); // local, peers 0 to 12
    if (world.held != 0)
        abort(); // every rebuilt request given back
    return 0;
}
