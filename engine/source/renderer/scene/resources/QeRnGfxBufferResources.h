// The resource factories of the kinds the load path owns: textures ("TX"), index buffers ("IB",
// and "SI" without a load block), vertex buffers ("VB", "SV"), shader passes ("SH") and the
// placeholder ("DY"). Each kind's objects come from a fixed-block pool of its own sized by a
// setting; past it, from the factory's allocator. Every header is read field by field and
// checked against the asset's bytes before anything is created.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeConfig;
class QeFixedBlockPool;
class QeIAllocPool;
class QeRnResourceFactories;
class QeRnResourceFactory;

// Makes and destroys one factory of the placeholder kind (owned by the renderer's own set).
QeRnResourceFactory* qeRnCreateDummyFactory(QeIAllocPool& allocator, const QeConfig* config);
void qeRnDestroyResourceFactory(QeIAllocPool& allocator, QeRnResourceFactory* factory); // null is ignored

// The texture, index, vertex, system index, system vertex and shader factories, registered with
// the manager after construction and unregistered at destruction. Capacities from
// "Renderer.Resource.max..." (16 each; config may be null).
class QeRnGfxBufferResources {
public:
    QeRnGfxBufferResources(QeRnResourceFactories& manager, QeIAllocPool& allocator, const QeConfig* config);
    ~QeRnGfxBufferResources();
    QeRnGfxBufferResources(const QeRnGfxBufferResources&) = delete;
    QeRnGfxBufferResources& operator=(const QeRnGfxBufferResources&) = delete;
    QEerrno getCreateError() const { return createError; } // 12, or the registration's code

    static constexpr uint32_t kFactoryCount = 6;

private:
    QeRnResourceFactories* manager;
    QeIAllocPool* allocator;
    QeRnResourceFactory* factories[kFactoryCount];
    QEerrno createError;
};

} // namespace qevo
