// Decoding chains over untrusted archive blocks: the first byte picks a chain (LZSS, inflate,
// LZMA, AES then inflate, and each behind a copy stage with a small buffer so the decoder sees
// its input in pieces), the next two the output size; the rest is the block. The chains live
// across inputs, as an archive's do, so state left by a bad block is exercised too.
// A first byte with the top bit set instead takes the rest as plain data: it is encoded
// (deflate, LZSS, LZMA) and decoded again with input and output cut in pieces of the sizes the
// next bytes give, and must come back unchanged.
#include "architecture/low_level/storage/chain/QeChain.h"
#include "architecture/low_level/storage/chain/QeChainLzma.h"
#include "architecture/low_level/storage/chain/QeChainLzss.h"
#include "architecture/low_level/storage/chain/QeChainZlib.h"
#include "architecture/low_level/storage/crypto/QeAesKey.h"
#include "base/core/memory/QeMemorySystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace qevo;

namespace {

const char* const kDescriptions[] = {"\x03", "\x09", "\x07", "\x05\x09", "\x01\x03", "\x01\x09", "\x01\x07", "\x05"};
const uint32_t kChainCount = sizeof(kDescriptions) / sizeof(kDescriptions[0]);

QeChain** makeChains()
{
    static QeAesKey key;
    key.setHexKey(256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    uint32_t sizes[QE_CHAIN_CODE_LIMIT] = {};
    sizes[QE_CHAIN_COPY] = 37;
    sizes[QE_CHAIN_AES_DECRYPT] = 256;
    QeChainParams params = qeChainDefaultParams();
    params.aesKey = &key;
    params.lzmaDictionarySize = 1u << 12;
    params.windowBits = 9;
    static QeChain* chains[kChainCount];
    for (uint32_t i = 0; i < kChainCount; ++i) {
        chains[i] = new QeChain(kDescriptions[i], sizes, 1, &qeGetSystemPool(), nullptr, params);
        if (chains[i]->getError() != QE_OK)
            abort();
    }
    return chains;
}

std::vector<uint8_t> readAll(QeChainTransform& stage, uint32_t piece)
{
    std::vector<uint8_t> out, chunk(piece);
    for (;;) {
        uint32_t n = 0;
        if (stage.read(chunk.data(), piece, &n) != QE_OK)
            abort(); // our own encoding must decode
        if (n == 0)
            return out;
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
}

void roundTrip(const uint8_t* data, size_t size)
{
    const uint32_t kind = data[0] % 3u, inPiece = 1u + data[1] % 64u, outPiece = 1u + data[2] % 64u;
    const std::vector<uint8_t> plain(data + 3, data + size);
    QeIAllocPool* pool = &qeGetSystemPool();
    QeChainDeflater deflater;
    QeChainInflater inflater;
    QeChainLzssEncoder lzssEncoder;
    QeChainLzssDecoder lzssDecoder;
    QeChainLzmaEncoder lzmaEncoder;
    QeChainLzmaDecoder lzmaDecoder;
    QeChainTransform* encoder = &lzssEncoder;
    QeChainTransform* decoder = &lzssDecoder;
    if (kind == 0) {
        deflater.create(pool, 9, 9, 8);
        inflater.create(pool, pool, 9);
        encoder = &deflater;
        decoder = &inflater;
    } else if (kind == 2) {
        lzmaEncoder.create(pool, 1u << 12);
        lzmaDecoder.create(pool, 1u << 12);
        encoder = &lzmaEncoder;
        decoder = &lzmaDecoder;
    }
    encoder->setInput(plain.data(), uint32_t(plain.size()));
    // The LZMA encoder writes its stream in one step: give it room for all of it.
    const std::vector<uint8_t> packed = readAll(*encoder, kind == 2 ? uint32_t(plain.size() * 2 + 64) : outPiece);
    QeChainCopy source;
    std::vector<uint8_t> sourceBuffer(inPiece);
    source.setBuffer(sourceBuffer.data(), inPiece);
    decoder->attach(&source);
    source.setInput(packed.data(), uint32_t(packed.size()));
    decoder->rewind();
    if (readAll(*decoder, outPiece) != plain)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QeChain** chains = makeChains();
    if (size < 4)
        return 0;
    if (data[0] & 0x80) {
        if (size <= 4096 + 3)
            roundTrip(data, size);
        return 0;
    }
    QeChain& chain = *chains[data[0] % kChainCount];
    const uint32_t capacity = 1 + (uint32_t(data[1]) | uint32_t(data[2]) << 8);
    std::vector<uint8_t> out(capacity);
    uint32_t produced = 0;
    QeChainLaneRef lane = chain.submit(data + 3, uint32_t(size - 3), out.data(), capacity, &produced);
    if (!lane)
        abort(); // one lane, always released before the next input
    lane->wait();
    QEerrno result = lane->getResult();
    if (result == QE_EINPROGRESS || produced > capacity)
        abort();
    return 0;
}
