// Reading one pipeline variant of the renderer set-up asset.
#include "engine/systems/renderer/modules/QeRendererPipelineVariant.h"

#include "base/core/QeTrace.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <cstring>

namespace qevo {

namespace {

// Puts the value together byte by byte, so p needs no alignment and the host's byte order does not
// matter. The bytes 01 02 00 00 give 0x201.
uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// [offset, offset + length) lies inside the asset; 64-bit sums so a huge offset cannot wrap.
bool inside(uint32_t size, uint64_t offset, uint64_t length)
{
    return offset <= size && length <= uint64_t(size) - offset;
}

// Traces the reason and returns the error code, so that each failed check is a single return.
QEerrno malformed(const char* what)
{
    qeTraceChannel("RENDER", "Renderer set-up asset: %s\n", what);
    return qeSetErrno(QE_EFTYPE);
}

} // namespace

const char* qeRendererPipelineVariantName(const QeGfxDX11* device)
{
    if (device == nullptr)
        return "win_sm_3_0";
    return device->getFeatureLevel() == 0xb000 ? "win_sm_5_0" : "win_sm_4_0";
}

QEerrno qeRendererReadPipelineVariant(const uint8_t* data, uint32_t size, const char* name,
                                      uint8_t record[QE_RN_SHADOW_CONFIG_BYTES])
{
    if (data == nullptr || size < QE_RN_PIPELINE_HEADER)
        return malformed("shorter than its header");
    const uint32_t count = data[20];
    // This limit also keeps the offset reads below inside the header: the last one, i = 3, covers
    // bytes 16 to 19, just before the count.
    if (count > QE_RN_PIPELINE_MAX_VARIANTS)
        return malformed("more than four variants");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = readU32(data + 4 + 4 * i);
        if (!inside(size, at, QE_RN_PIPELINE_VARIANT_HEADER))
            return malformed("a variant past the end");
        const uint8_t* variant = data + at;
        // Has to come before strcmp(), which would otherwise read on past the 16 name bytes.
        if (memchr(variant, 0, 16) == nullptr)
            return malformed("a variant name without its terminator");
        // The first variant with the name wins. Blocks of the variants passed over are not
        // checked.
        if (strcmp(reinterpret_cast<const char*>(variant), name) != 0)
            continue;
        const uint32_t a = readU32(variant + 16), b = readU32(variant + 20), c = readU32(variant + 24);
        if (!inside(size, a, 2) || !inside(size, b, 3) || !inside(size, c, 5))
            return malformed("a block past the end");
        const uint32_t first = uint32_t(data[c]) | uint32_t(data[c + 1]) << 8;
        const uint32_t spots = data[c + 3], cascades = data[c + 4];
        // Eight entries are what the record has room for: 8 + 8 * 8 = 72, where the second array
        // starts, and 72 + 8 * 28 = 296, its end.
        if (spots > QE_RN_PIPELINE_MAX_ENTRIES || cascades > QE_RN_PIPELINE_MAX_ENTRIES)
            return malformed("more than eight array entries");
        const uint64_t spotBytes = uint64_t(spots) * QE_RN_PIPELINE_SPOT_ENTRY;
        const uint64_t cascadeBytes = uint64_t(cascades) * QE_RN_PIPELINE_CASCADE_ENTRY;
        // One check covers both arrays because they adjoin. Two spots and three cascades need 16 +
        // 84 = 100 bytes from first.
        if (!inside(size, first, spotBytes + cascadeBytes))
            return malformed("an array past the end");
        // Cleared only after the last check, so a failure leaves the record untouched. Array
        // entries that are not filled stay zero.
        memset(record, 0, QE_RN_SHADOW_CONFIG_BYTES);
        record[0] = data[a];
        record[1] = data[a + 1];
        record[2] = data[b] != 0 ? 1 : 0;
        record[3] = data[b + 1] != 0 ? 1 : 0;
        record[4] = data[b + 2];
        record[5] = data[c + 2] != 0 ? 1 : 0;
        record[6] = uint8_t(spots);
        record[7] = uint8_t(cascades);
        memcpy(record + 8, data + first, size_t(spotBytes));
        memcpy(record + 72, data + first + spotBytes, size_t(cascadeBytes));
        return QE_OK;
    }
    qeTraceChannel("RENDER", "Renderer set-up asset: no variant \"%s\"\n", name);
    return qeSetErrno(QE_ENOATTR);
}

} // namespace qevo
