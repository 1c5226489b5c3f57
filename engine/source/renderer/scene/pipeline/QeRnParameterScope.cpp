// Render-side scope objects: their commands, checked against the record's payload size.
#include "renderer/scene/pipeline/QeRnParameterScope.h"

#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/interfaces/QeRenderParameterScope.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"

#include <cstring>

namespace qevo {

// Turns the command records of a scope interface into calls on the parameter system. A register
// command queues the name with its callback; the system later calls complete(), which stores the
// entry and passes it to the interface. Write commands name a range index and carry vectors or a
// pointer. The pending flag follows the queued registration, so that this destructor withdraws it
// and the queue never keeps a pointer to a dead object.
QeRnParameterScopeObject::~QeRnParameterScopeObject()
{
    if (pending)
        system.withdrawScopeRegistration(this);
}

void QeRnParameterScopeObject::complete(const QeRnScopeEntry* entry)
{
    scopeEntry = entry;
    pending = false;
    if (scope != nullptr)
        scope->completeRegistration(entry);
}

void QeRnParameterScopeObject::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    // A record smaller than its own header counts as an empty payload; the plain subtraction would
    // wrap to a huge size.
    const uint32_t bytes = record.size > sizeof(QeRnCommandRecord) ? record.size - uint32_t(sizeof(QeRnCommandRecord)) : 0;
    const uint8_t* in = static_cast<const uint8_t*>(payload);
    if (record.command == QE_RN_SCOPE_REGISTER) {
        // The payload is three pointers followed by the name, so the name starts at byte 24 where
        // pointers have 8 bytes.
        const uint32_t head = 3 * sizeof(void*);
        if (bytes <= head || memchr(in + head, 0, bytes - head) == nullptr)
            return; // no terminated name: a malformed record
        memcpy(&callback, in, sizeof(void*));
        memcpy(&context, in + sizeof(void*), sizeof(void*));
        memcpy(&scope, in + 2 * sizeof(void*), sizeof(void*));
        if (system.queueScopeRegistration(reinterpret_cast<const char*>(in + head), callback, context, scope, this,
                                          record.proxy) == QE_OK)
            pending = true;
        return;
    }
    if (record.command == QE_RN_COMMAND_DESTROY) {
        if (pending)
            system.withdrawScopeRegistration(this);
        // Cleared so the destructor does not withdraw again.
        pending = false;
        return;
    }
    // Writes go through the system, which range-checks the index.
    if (bytes < 4)
        return;
    uint32_t index;
    memcpy(&index, in, 4);
    if (record.command == QE_RN_SCOPE_SET_VECTORS) {
        uint32_t count = 0;
        if (bytes >= 16)
            memcpy(&count, in + 4, 4);
        count &= 0x0FFFFFFFu;
        // The vectors start at byte 16 and take 16 bytes each: a 48-byte payload has room for 2,
        // so a count of 5 is cut to 2.
        const uint32_t room = bytes >= 16 ? (bytes - 16) / 16 : 0;
        count = count < room ? count : room; // never read past the record
        const QeRnParameterRange* range = system.getRange(index);
        if (range != nullptr && count != 0)
            system.copyVectors(range->first, range->first + range->count, reinterpret_cast<const float*>(in + 16), count);
        return;
    }
    if (bytes < 8 + sizeof(void*))
        return;
    void* pointer;
    memcpy(&pointer, in + 8, sizeof(void*));
    if (record.command == QE_RN_SCOPE_SET_BINDING)
        system.setTextureBinding(index, static_cast<const QeRnTextureBinding*>(pointer));
    else if (record.command == QE_RN_SCOPE_SET_SAMPLER)
        system.setSampler(index, static_cast<QeGfxSamplerState*>(pointer));
    else if (record.command == QE_RN_SCOPE_SET_RESOURCE)
        system.setTextureResource(index, static_cast<const QeRnTextureResource*>(pointer));
}

QeRnObject* QeRnParameterScopeFactory::createObject(const void*)
{
    return qeNewFromPool<QeRnParameterScopeObject>(&pool, system);
}

void QeRnParameterScopeFactory::destroyObject(QeRnObject* object)
{
    qeDeleteFromPool(&pool, static_cast<QeRnParameterScopeObject*>(object));
}

} // namespace qevo
