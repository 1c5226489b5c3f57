// Kart-state message (2, 6): our table-driven write and read against protobuf-c packing and
// unpacking the same fields. Both sides round-trip one message per iteration.
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetFieldSerializer.h"
#include "gameplay/network/NetGameMessages.h"
#include "net_kart_state.pb-c.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace network;

// Builds one fixed kart-state message and times two round trips of it through a stack buffer.
// BM_NetFieldSerializer writes it to a bit stream and reads it back, while BM_ProtobufC copies the
// fields into a generated struct, packs that and unpacks it. The message is built before the timed
// loop, so only the conversion is measured.
static NetKartStateMessage sampleMessage()
{
    NetKartStateMessage m;
    netInitMessage(&m, *netMessageLayout(uint32_t(KartMessage::State)));
    m.kartIndex = 7;
    // The rotation's squares add up to 1 (0.01 + 0.49 + 0.01 + 0.49), so it is a unit quaternion.
    m.state = {123.456f, {1200.5f, -30.25f, -4100.75f}, {0.1f, 0.7f, 0.1f, 0.7f}, 1};
    m.control = {{1, 0, 1, 0}, 2};
    m.identity = 3;
    return m;
}

static void BM_NetFieldSerializer(benchmark::State& state)
{
    const NetKartStateMessage sent = sampleMessage();
    uint8_t buffer[64];
    for (auto _ : state) {
        qevo::QeBitStream out;
        out.attach(buffer, sizeof(buffer), false);
        netWriteMessage(out, sent.header);
        qevo::QeBitStream in;
        // The reader gets the writer's end position as its length, not the size of the whole
        // buffer.
        in.attachBits(buffer, out.getWritePosition());
        NetKartStateMessage got;
        uint32_t id = 0;
        benchmark::DoNotOptimize(netReadMessage(in, &got, sizeof(got), &id));
        benchmark::DoNotOptimize(got.state.position[0]);
    }
}
BENCHMARK(BM_NetFieldSerializer);

static void BM_ProtobufC(benchmark::State& state)
{
    const NetKartStateMessage sent = sampleMessage();
    uint8_t buffer[128];
    for (auto _ : state) {
        KartStateProto p = KART_STATE_PROTO__INIT;
        p.kart_index = sent.kartIndex;
        p.time = sent.state.time;
        p.x = sent.state.position[0];
        p.y = sent.state.position[1];
        p.z = sent.state.position[2];
        // Packed with our own routine, so protobuf carries one value here instead of four floats.
        p.rotation = netPackRotation(sent.state.rotation);
        p.flag = sent.state.flag;
        p.pending_input = sent.control.flags[0];
        p.control_a = sent.control.flags[1];
        p.control_b = sent.control.flags[2];
        p.reversing = sent.control.flags[3];
        p.state = sent.control.state;
        p.identity = sent.identity;
        // The pack call takes no buffer size, so the buffer must hold the largest encoding of
        // these fields.
        const size_t size = kart_state_proto__pack(&p, buffer);
        KartStateProto* back = kart_state_proto__unpack(nullptr, size, buffer);
        benchmark::DoNotOptimize(back->x);
        // Unpacking allocates a new message each time, so its allocation and release are part of
        // the measured time.
        kart_state_proto__free_unpacked(back, nullptr);
    }
}
BENCHMARK(BM_ProtobufC);

BENCHMARK_MAIN();
