// Bit-stream throughput for a typical packet mix (ranged ints, var-uints, quantised floats, flags,
// raw 16- and 32-bit fields), written and read back, against memcpy of the same encoded bytes.
#include "base/core/streams/QeBitStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace qevo;

namespace {

// A fixed list of items stands for the packet, and each item's kind selects one field encoding.
// The writer and the reader walk the same list and switch on the same kinds, because the stream
// itself carries no tags; a changed width or range in one switch must be repeated in the other.
// The write benchmark encodes the list in every iteration, while the read and memcpy benchmarks
// encode it once before timing starts.
struct Item {
    uint32_t kind;
    uint32_t u;
    float f;
};

const uint32_t kItems = 4096;
// Allows 128 bits per item on average, four times the widest raw field.
const uint32_t kBufferBytes = 64 * 1024;

std::vector<Item> makeItems()
{
    // The fixed seed gives every benchmark and every run the same items, so their rates refer to
    // the same packet.
    std::mt19937 rng(7);
    std::vector<Item> items(kItems);
    for (Item& it : items) {
        it.kind = rng() % 6;
        it.u = rng();
        // Yields -100.00 to 99.99 in steps of 0.01, inside the range the quantised fields are
        // written with.
        it.f = float(rng() % 20000) * 0.01f - 100.0f;
    }
    return items;
}

bool writeItems(QeBitStream& s, const std::vector<Item>& items)
{
    bool ok = true;
    for (const Item& it : items) {
        switch (it.kind) {
        case 0: ok &= s.writeRanged(it.u & 1023, 0, 1000, false); break;
        // The low five bits choose a shift of 0 to 31, so the values vary widely in magnitude:
        // 0x80000004 is shifted by 4 and written as 0x08000000.
        case 1: ok &= s.writeVarUInt(it.u >> (it.u & 31)); break;
        case 2: ok &= s.writeQuantizedFloat(it.f, -100.0f, 100.0f, 0.01f); break;
        case 3: ok &= s.writeBits(&it.u, 1); break;
        case 4: ok &= s.writeBits(&it.u, 16); break;
        default: ok &= s.writeBits(&it.u, 32); break;
        }
    }
    return ok;
}

// Stops at the first failed read and leaves sink untouched. The sum over all fields gives the
// caller a result to keep, so the reads cannot be optimised away.
bool readItems(QeBitStream& s, const std::vector<Item>& items, uint32_t* sink)
{
    uint32_t acc = 0;
    for (const Item& it : items) {
        uint32_t u = 0;
        float f = 0.0f;
        bool ok;
        switch (it.kind) {
        case 0: ok = s.readRanged(&u, 0, 1000, false); break;
        case 1: ok = s.readVarUInt(&u); break;
        case 2: ok = s.readQuantizedFloat(&f, -100.0f, 100.0f, 0.01f); u = uint32_t(f); break;
        case 3: ok = s.readBits(&u, 1); break;
        case 4: ok = s.readBits(&u, 16); break;
        default: ok = s.readBits(&u, 32); break;
        }
        if (!ok)
            return false;
        acc += u;
    }
    *sink = acc;
    return true;
}

void setRate(benchmark::State& state, uint64_t bitsPerIteration)
{
    // The library multiplies the value by the iteration count and divides by the time: 80,000 bits
    // give 0.08, and 1,000 iterations in 0.01 s show as 8,000.
    state.counters["Mbit/s"] = benchmark::Counter(double(bitsPerIteration) / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BitStreamWriteMixed(benchmark::State& state)
{
    std::vector<Item> items = makeItems();
    std::vector<uint8_t> buffer(kBufferBytes);
    QeBitStream s;
    uint32_t bits = 0;
    for (auto _ : state) {
        // Attached again in each iteration so that every pass encodes the packet into the same
        // buffer.
        s.attach(buffer.data(), kBufferBytes, false);
        if (!writeItems(s, items))
            state.SkipWithError("write failed");
        bits = s.getWritePosition();
        benchmark::DoNotOptimize(buffer.data());
    }
    setRate(state, bits);
}
BENCHMARK(BM_BitStreamWriteMixed);

void BM_BitStreamReadMixed(benchmark::State& state)
{
    std::vector<Item> items = makeItems();
    std::vector<uint8_t> buffer(kBufferBytes);
    QeBitStream s;
    s.attach(buffer.data(), kBufferBytes, false);
    writeItems(s, items);
    uint32_t bits = s.getWritePosition();
    for (auto _ : state) {
        QeBitStream r;
        // The reader is given the exact number of bits written, not the size of the buffer.
        r.attachBits(buffer.data(), bits);
        uint32_t sink = 0;
        if (!readItems(r, items, &sink))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(sink);
    }
    setRate(state, bits);
}
BENCHMARK(BM_BitStreamReadMixed);

// Upper bound: copying the encoded packet's bytes without any packing.
void BM_MemcpySameBytes(benchmark::State& state)
{
    std::vector<Item> items = makeItems();
    std::vector<uint8_t> buffer(kBufferBytes), copy(kBufferBytes);
    QeBitStream s;
    s.attach(buffer.data(), kBufferBytes, false);
    writeItems(s, items);
    uint32_t bytes = s.getWrittenBytes();
    for (auto _ : state) {
        memcpy(copy.data(), buffer.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as observed, so the memcpy stays in the loop.
        benchmark::ClobberMemory();
    }
    setRate(state, uint64_t(bytes) * 8u);
}
BENCHMARK(BM_MemcpySameBytes);

} // namespace

BENCHMARK_MAIN();
