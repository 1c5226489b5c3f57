/*
 * Turns the raw bytes of a block into a view of pointers into that same block, copying nothing.
 * One cursor walks the variable-length parts in order, because the place of each part depends on
 * the lengths before it, and the view is written only after the last check has passed. The two
 * accessors do no bounds checks of their own, so they need a view the reader accepted, and the
 * block must outlive that view.
 */
#include "engine/systems/morpheme/QeMorphemeNetworkBlock.h"

#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

// Assembled byte by byte, so p needs no alignment and the host's byte order does not matter: 34 12
// 00 00 gives 0x1234.
static uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static QEerrno refuse(const char* what)
{
    qeTrace("morpheme: network block refused: %s\n", what);
    return qeSetErrno(QE_EINVAL);
}

// Offset just past the terminator of the text at `at`; 0 when the block ends first.
static uint64_t skipText(const uint8_t* data, uint64_t at, uint64_t size)
{
    // The cursor equals size when the previous text ended on the last byte. A found terminator
    // gives at least 1, so 0 can only mean failure.
    if (at >= size)
        return 0;
    const void* end = memchr(data + at, 0, size_t(size - at));
    return end != nullptr ? uint64_t(static_cast<const uint8_t*>(end) - data) + 1 : 0;
}

QEerrno qeMorphemeReadNetworkBlock(const void* data, uint32_t size, QeMorphemeNetworkBlock* out)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < 4)
        return refuse("no room for the source-information length");
    // 64-bit offsets: no sum of 32-bit fields can wrap.
    uint64_t at = 4 + uint64_t(readU32(bytes));
    // With a length of 0xFFFFFFFF the cursor is 0x100000003 and fails here; in 32 bits it would
    // wrap to 3.
    if (at + 8 > size)
        return refuse("source information or counts past the end");
    const uint32_t nameCount = readU32(bytes + at);
    const uint32_t bundleSize = readU32(bytes + at + 4);
    at += 8;
    if (nameCount > QE_MORPHEME_MAX_ANIMATIONS)
        return refuse("too many animation names");
    const uint64_t idsAt = at;
    at += uint64_t(nameCount) * 8;
    if (at > size)
        return refuse("asset ids past the end");
    const uint64_t namesAt = at;
    for (uint32_t j = 0; j < nameCount; ++j) {
        at = skipText(bytes, at, size);
        if (at == 0)
            return refuse("an animation name runs past the end");
    }
    const uint64_t networkNameAt = at;
    at = skipText(bytes, at, size);
    if (at == 0)
        return refuse("the network name runs past the end");
    // Rounds up to a multiple of 128: 130 becomes 256, while 128 stays. Testing bundleAt first
    // keeps the subtraction below from wrapping under zero.
    const uint64_t bundleAt = (at + 127) & ~uint64_t(127);
    if (bundleAt > size || bundleSize > size - bundleAt)
        return refuse("bundle past the end");
    out->nameCount = nameCount;
    out->assetIds = bytes + idsAt;
    out->names = reinterpret_cast<const char*>(bytes + namesAt);
    out->networkName = reinterpret_cast<const char*>(bytes + networkNameAt);
    out->bundle = bytes + bundleAt;
    out->bundleSize = bundleSize;
    return QE_OK;
}

uint64_t qeMorphemeBlockAssetId(const QeMorphemeNetworkBlock& block, uint32_t j)
{
    const uint8_t* p = block.assetIds + size_t(j) * 8;
    return uint64_t(readU32(p)) | uint64_t(readU32(p + 4)) << 32;
}

const char* qeMorphemeBlockNextName(const char* name)
{
    return name + strlen(name) + 1;
}

} // namespace qevo
