// The "toggleObjects" pool tables: one line per fixed-block pool with its name, block size,
// blocks in use, blocks in all and bytes in all. The graphics-buffer resources' nine pools, the
// resource factories' pools, the proxy-object pool and the new-model plug-in's pool. Render thread only.
#pragma once
#include <cstdint>

namespace qevo {

class QeFixedBlockPool;
class QeRnProxyObjectManager;
class QeRnResourceFactories;

constexpr uint32_t QE_RN_POOL_TEXT_SIZE = 8192;
extern const char kQeRnPoolTableHeader[]; // the two heading lines of every table

struct QeRnObjectPool {
    // Appends "  %-20s %5d %6d/%6d %6d\n" (the name cut to 19 characters) to `text` of `size`
    // characters, as much as fits.
    static void appendUsageLine(const QeFixedBlockPool& pool, char* text, uint32_t size);
};

class QeRnStatistics {
public:
    // Any may be null (their lines are then left out).
    QeRnStatistics(QeRnResourceFactories* resources, QeRnProxyObjectManager* proxies,
                   const QeFixedBlockPool* newModelPool = nullptr)
        : resources(resources), proxies(proxies), newModelPool(newModelPool)
    {
    }
    // The pools of the texture, index, vertex, system index, system vertex and shader kinds.
    void reportPools(char* text, uint32_t size) const;
    // The mesh group, material type, material, model, model LOD, PVS and placeholder kinds'
    // pools into `text`; the proxy objects' pool, then the new-model plug-in's, into `second`.
    void report(char* text, char* second, uint32_t size) const;

private:
    void appendKinds(const char* const* codes, uint32_t count, char* text, uint32_t size) const;

    QeRnResourceFactories* resources;
    QeRnProxyObjectManager* proxies;
    const QeFixedBlockPool* newModelPool;
};

} // namespace qevo
