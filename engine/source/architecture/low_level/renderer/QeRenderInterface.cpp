// The interface base and the published proxy manager.
#include "architecture/low_level/renderer/QeRenderInterface.h"

#include "base/core/QeObjectTypeInfo.h"

#include <atomic>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeIRnInterface::typeInfo("RnInterface", "QeIRnInterface", &QeObjectTypeInfo::nullClass);

namespace {
// Set by the renderer on the main thread before the update thread posts anything.
std::atomic<QeRnProxyObjectManager*> s_proxyManager{nullptr};
} // namespace

QeRnProxyObjectManager::~QeRnProxyObjectManager() {}

void qeRnSetProxyObjectManager(QeRnProxyObjectManager* manager)
{
    // The release store pairs with the acquire load in the getter: a thread that sees the new
    // pointer also sees what was written to the manager before it was published.
    s_proxyManager.store(manager, std::memory_order_release);
}

QeRnProxyObjectManager* qeRnGetProxyObjectManager()
{
    return s_proxyManager.load(std::memory_order_acquire);
}

QeIRnInterface::QeIRnInterface(const QeObjectTypeInfo* kind, uint32_t payloadBytes) : proxy(nullptr)
{
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    // An interface built while no manager is published keeps a null proxy for life, so its later
    // posts do nothing even if a manager is published afterwards.
    if (manager == nullptr)
        return;
    proxy = manager->createProxy(kind);
    // If createProxy gave null, post returns null here as well and no create record exists.
    void* payload = post(QE_RN_COMMAND_CREATE, payloadBytes);
    if (payload != nullptr && payloadBytes != 0)
        memset(payload, 0, payloadBytes);
}

QeIRnInterface::~QeIRnInterface()
{
    post(QE_RN_COMMAND_DESTROY, 0);
}

const QeObjectTypeInfo* QeIRnInterface::getTypeInfo() const { return &typeInfo; }

void* QeIRnInterface::post(uint32_t command, uint32_t payloadBytes)
{
    // The manager is read again at each post, so unpublishing it also silences interfaces that
    // already have a proxy, including their destroy records.
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    if (proxy == nullptr || manager == nullptr)
        return nullptr;
    return manager->postCommand(command, proxy, payloadBytes);
}

void QeIRnInterface::postCopy(uint32_t command, const void* payload, uint32_t bytes)
{
    void* out = post(command, bytes);
    if (out != nullptr)
        memcpy(out, payload, bytes);
}

} // namespace qevo
