// Power-up messages 25 (weapon state with velocity), 26 (weapon state) and 27 (power-up effect):
// our table-driven write and checked read against protobuf-c packing and unpacking the same
// fields. Both sides round-trip one message per iteration.
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetFieldSerializer.h"
#include "gameplay/network/NetPowerupMessages.h"
#include "net_powerup_messages.pb-c.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace network;

namespace {

// Times one write and read of three fixed sample messages, once through the table-driven
// serializer and once through protobuf-c. The sample functions start from makeRecord, which lets
// netInitMessage prepare the record from the layout for its id, and only then fill in the fields.
// roundTrip serves the table-driven side for all three types, while each protobuf benchmark copies
// the same sample into its generated struct, packs it, unpacks it and frees the result.
template <class T>
T makeRecord(PowerupMessage id)
{
    T m;
    netInitMessage(&m, *netMessageLayout(uint32_t(id)));
    return m;
}

NetWeaponStateWithVelocityMessage sampleStateWithVelocity()
{
    auto m = makeRecord<NetWeaponStateWithVelocityMessage>(PowerupMessage::WeaponStateWithVelocity);
    m.serial = 4321;
    // The values go in by position, so reordering the fields of the struct changes their meaning
    // here. The rotation has unit length: 0.01 + 0.49 + 0.01 + 0.49 = 1.
    m.state = {123.456f, {1200.5f, -30.25f, -4100.75f}, {0.1f, 0.7f, 0.1f, 0.7f}, {55.5f, -2.25f, 80.125f}, 1, 2};
    return m;
}

NetWeaponStateMessage sampleState()
{
    auto m = makeRecord<NetWeaponStateMessage>(PowerupMessage::WeaponState);
    m.serial = 4321;
    m.state = {123.456f, {1200.5f, -30.25f, -4100.75f}, {0.1f, 0.7f, 0.1f, 0.7f}, 1};
    // Here mode is a field of the message itself, whereas message 25 carries the matching value
    // inside state.
    m.mode = 3;
    return m;
}

NetPowerupEffectMessage sampleEffect()
{
    auto m = makeRecord<NetPowerupEffectMessage>(PowerupMessage::PowerupEffect);
    m.owner = 3;
    m.serial = 4321;
    m.victim = 7;
    // Set together with use, so the sample describes an effect that has its weapon part filled in.
    m.hasWeapon = 1;
    m.use = {2, 1, 1, 0, 3, 4000};
    m.impact[0] = 0.5f;
    m.impact[1] = 0.25f;
    m.impact[2] = -0.75f;
    m.victimState = kNetVictimTeleporting;
    return m;
}

// T needs a header and a serial. A fresh stream is attached in every iteration, so each write
// begins at the start of the buffer.
template <class T>
void roundTrip(benchmark::State& state, const T& sent)
{
    uint8_t buffer[128];
    for (auto _ : state) {
        qevo::QeBitStream out;
        out.attach(buffer, sizeof(buffer), false);
        // Only the header is handed over, so sent has to be a complete record set up by
        // makeRecord, not a loose header.
        netWriteMessage(out, sent.header);
        T got;
        uint32_t id = 0;
        // The write position limits the decoder to what this iteration wrote rather than all 128
        // bytes, and sizeof(got) tells it how much room the target has.
        benchmark::DoNotOptimize(powerupDecodeNetMessage(buffer, out.getWritePosition(), &got, sizeof(got), &id));
        benchmark::DoNotOptimize(got.serial);
    }
}

void BM_Net25StateWithVelocity(benchmark::State& state)
{
    roundTrip(state, sampleStateWithVelocity());
}
BENCHMARK(BM_Net25StateWithVelocity);

void BM_Net26State(benchmark::State& state)
{
    roundTrip(state, sampleState());
}
BENCHMARK(BM_Net26State);

void BM_Net27Effect(benchmark::State& state)
{
    roundTrip(state, sampleEffect());
}
BENCHMARK(BM_Net27Effect);

void BM_Protobuf25StateWithVelocity(benchmark::State& state)
{
    const NetWeaponStateWithVelocityMessage sent = sampleStateWithVelocity();
    uint8_t buffer[128];
    for (auto _ : state) {
        // INIT sets the descriptor that packing relies on, besides the defaults. Filling the
        // struct is part of the measured time.
        WeaponStateWithVelocityProto p = WEAPON_STATE_WITH_VELOCITY_PROTO__INIT;
        p.serial = sent.serial;
        p.time = sent.state.time;
        p.x = sent.state.position[0];
        p.y = sent.state.position[1];
        p.z = sent.state.position[2];
        // The four rotation components travel as one packed value, made inside the timed loop.
        p.rotation = netPackRotation(sent.state.rotation);
        p.vx = sent.state.velocity[0];
        p.vy = sent.state.velocity[1];
        p.vz = sent.state.velocity[2];
        p.flag = sent.state.flag;
        p.mode = sent.state.state;
        // pack takes no buffer length, so the array must be large enough for the whole message;
        // check this when adding fields. The returned size is needed by unpack, as the encoding
        // does not store its own total length.
        const size_t size = weapon_state_with_velocity_proto__pack(&p, buffer);
        WeaponStateWithVelocityProto* back = weapon_state_with_velocity_proto__unpack(nullptr, size, buffer);
        benchmark::DoNotOptimize(back->x);
        // unpack allocates on each iteration, so the result must be released here, with the same
        // allocator argument (nullptr, the default).
        weapon_state_with_velocity_proto__free_unpacked(back, nullptr);
    }
}
BENCHMARK(BM_Protobuf25StateWithVelocity);

void BM_Protobuf26State(benchmark::State& state)
{
    const NetWeaponStateMessage sent = sampleState();
    uint8_t buffer[128];
    for (auto _ : state) {
        WeaponStateProto p = WEAPON_STATE_PROTO__INIT;
        p.serial = sent.serial;
        p.time = sent.state.time;
        p.x = sent.state.position[0];
        p.y = sent.state.position[1];
        p.z = sent.state.position[2];
        p.rotation = netPackRotation(sent.state.rotation);
        p.flag = sent.state.flag;
        p.mode = sent.mode;
        const size_t size = weapon_state_proto__pack(&p, buffer);
        WeaponStateProto* back = weapon_state_proto__unpack(nullptr, size, buffer);
        benchmark::DoNotOptimize(back->x);
        weapon_state_proto__free_unpacked(back, nullptr);
    }
}
BENCHMARK(BM_Protobuf26State);

void BM_Protobuf27Effect(benchmark::State& state)
{
    const NetPowerupEffectMessage sent = sampleEffect();
    uint8_t buffer[128];
    for (auto _ : state) {
        PowerupUseProto use = POWERUP_USE_PROTO__INIT;
        use.user = sent.use.user;
        use.kind = sent.use.kind;
        use.display_kind = sent.use.displayKind;
        use.launch_variant = sent.use.launchVariant;
        use.source_owner = sent.use.sourceOwner;
        use.source_serial = sent.use.sourceSerial;
        PowerupEffectProto p = POWERUP_EFFECT_PROTO__INIT;
        p.owner = sent.owner;
        p.serial = sent.serial;
        p.victim = sent.victim;
        p.has_weapon = sent.hasWeapon;
        // Only borrowed: use must stay alive until pack has run. On the way back, unpack allocates
        // the nested message separately, and free_unpacked on the outer one releases both.
        p.use = &use;
        p.impact_x = sent.impact[0];
        p.impact_y = sent.impact[1];
        p.impact_z = sent.impact[2];
        p.victim_state = sent.victimState;
        const size_t size = powerup_effect_proto__pack(&p, buffer);
        PowerupEffectProto* back = powerup_effect_proto__unpack(nullptr, size, buffer);
        benchmark::DoNotOptimize(back->impact_x);
        powerup_effect_proto__free_unpacked(back, nullptr);
    }
}
BENCHMARK(BM_Protobuf27Effect);

} // namespace

// Stays outside the unnamed namespace because it defines main, which has to be at global scope.
BENCHMARK_MAIN();
