// Damage documents (cars/<name>.hdm, text or binary) on arbitrary bytes: the parameters read
// from a parsed document keep every strength's chances within 1 when they passed it, the
// document those parameters write reads back to the same values bit for bit, and every pool
// block goes back.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlTreeNode.h"
#include "engine/systems/vehicle/QeCarDamage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

namespace {

const uint32_t kStrengths[] = {QE_DP_DRIVESHAFT_STRENGTH, QE_DP_TURBO_STRENGTH, QE_DP_SUSPENSION_STRENGTH,
                               QE_DP_WHEEL_STRENGTH,      QE_DP_RADIATOR_STRENGTH, QE_DP_EXHAUST_STRENGTH,
                               QE_DP_GEARBOX_STRENGTH};

// Reads the document in `bytes`; false when it does not parse.
template <typename Pool>
bool readParams(Pool& pool, const void* bytes, uint32_t size, QeCarDamageParams* params)
{
    QeMemoryReadStream in(bytes, size);
    QeXmlReader reader(&in, &pool, 768);
    QeXmlDocument document(pool, reader, 16384);
    const QeIXmlTreeNode* root = document.rootElement();
    if (document.getParseResult() != QE_OK || root == nullptr)
        return false;
    params->read(*root);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    qefuzz::FuzzHeap<(4u << 20), 64> pool;
    {
        static QeCarDamageParams params, again;
        std::memset(&params, 0, sizeof params);
        if (readParams(pool, data, uint32_t(size), &params)) {
            for (uint32_t first : kStrengths) {
                const float minor = params.values[first + 1], major = params.values[first + 2];
                if (std::isfinite(minor) && std::isfinite(major) && minor >= 0.0f && major >= 0.0f &&
                    minor + major > 1.0f + 1e-5f)
                    __builtin_trap();
            }
            static char text[32768];
            uint32_t written = 0;
            if (params.write(text, sizeof text, &written) == QE_OK) {
                if (written >= sizeof text || text[written] != 0)
                    __builtin_trap();
                std::memset(&again, 0, sizeof again);
                if (!readParams(pool, text, written, &again))
                    __builtin_trap();
                // The chances were normalised once already: a second reading keeps them.
                for (uint32_t v = 0; v < QE_DAMAGE_PARAMS; ++v)
                    if (std::memcmp(&params.values[v], &again.values[v], sizeof(float)) != 0 &&
                        !(std::isnan(params.values[v]) && std::isnan(again.values[v])))
                        __builtin_trap();
            }
        }
    }
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
