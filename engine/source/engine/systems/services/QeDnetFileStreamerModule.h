// The file-streaming module (instance "DnetFileStreamer", type "DnetFileStream": short names
// keep 15 characters): opens the tool-link channel "DNETFILESTREAM" with two receiving slots for
// streams a connected tool pushes ("q.fle.stm"), and drains them every frame. The module only
// receives and discards what the streams carry.
#pragma once
#include "engine/systems/debug/dnet/DnetChannel.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class QeApplicationServices;
class QeIAllocPool;

class QeDnetFileStreamerModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "DnetFileStream", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kSlots = 2;
    static constexpr uint32_t kSlotBytes = 20;

    ~QeDnetFileStreamerModule() override;
    void setPool(QeIAllocPool* newPool) { pool = newPool; } // before initialise; else "IXO_APPLICATION"

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application"
    QEerrno initialise() override; // 12 without the pool
    // 12 without a pool. Makes the channel and the slots' storage; with a link, takes its streams.
    QEerrno attachToolLink(DnetCore* link);
    void setToolLink(DnetCore* link) { attachToolLink(link); }
    DnetCore* getToolLink() const { return toolLink; }
    QEerrno update(const QeFrameTiming& timing) override; // drains both slots
    QEerrno shutdown() override;

    // Kind 0 binds the first slot without a live stream (57 when the channel lacks the stream);
    // with both busy the stream is ignored. 0.
    static QEerrno onStream(void* self, uint32_t kind, uint32_t handle, uint32_t word);

    DnetChannel* getChannel() const { return channel; }
    DnetRingBuffer& slotBuffer(uint32_t slot) { return slots[slot].ring; }
    bool isSlotBound(uint32_t slot);

private:
    struct Slot {
        DnetRingBuffer ring;
        uint8_t storage[kSlotBytes];
        uint32_t handle;
        uint32_t word;
        bool bound;
    };

    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;
    DnetCore* toolLink = nullptr;
    DnetChannel* channel = nullptr; // from pool
    QeCriticalSection lock;         // the slot bindings
    Slot slots[kSlots] = {};
};

} // namespace qevo
