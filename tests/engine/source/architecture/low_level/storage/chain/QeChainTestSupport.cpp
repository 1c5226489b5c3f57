/*
 * Runs a single stage to its end and collects its output, and makes the random and deflated input
 * for the tests. The stage pulls either from a whole block or from a copy stage with a small
 * buffer, and reading goes on until an error or an empty read.
 */
#include "QeChainTestSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

using namespace qevo;

namespace qetest {

static Bytes readAll(QeChainTransform& stage, uint32_t piece, QEerrno* result)
{
    Bytes out;
    std::vector<uint8_t> chunk(piece);
    QEerrno err = QE_OK;
    for (;;) {
        uint32_t n = 0;
        err = stage.read(chunk.data(), piece, &n);
        // Appended before the error check, so bytes delivered along with an error are kept.
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
        if (err != QE_OK || n == 0)
            break;
    }
    if (result != nullptr)
        *result = err;
    else
        EXPECT_EQ(err, QE_OK);
    return out;
}

Bytes chainRunStage(QeChainTransform& stage, const Bytes& in, uint32_t piece, QEerrno* result)
{
    EXPECT_EQ(stage.setInput(in.data(), uint32_t(in.size())), QE_OK);
    return readAll(stage, piece, result);
}

Bytes chainRunPiecewise(QeChainTransform& stage, const Bytes& in, uint32_t piece, uint32_t outPiece, QEerrno* result)
{
    QeChainCopy source;
    std::vector<uint8_t> sourceBuffer(piece);
    source.setBuffer(sourceBuffer.data(), piece);
    EXPECT_EQ(stage.attach(&source), QE_OK);
    EXPECT_EQ(source.setInput(in.data(), uint32_t(in.size())), QE_OK);
    // The stage gets no `setInput` of its own here, so this is what clears an earlier run.
    EXPECT_EQ(stage.rewind(), QE_OK);
    Bytes out = readAll(stage, outPiece, result);
    // `source` is local, so the stage must not keep pointing to it.
    stage.attach(nullptr);
    return out;
}

Bytes zlibRawDeflate(const Bytes& in, int level, int windowBits)
{
    z_stream s{};
    // Negative window bits ask zlib for raw deflate.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&s, uLong(in.size())) + 16);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes chainRandomBytes(uint32_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

} // namespace qetest
