// Camera plugin and its objects.
#include "renderer/scene/plugins/QeRnCameraPlugin.h"

#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/interfaces/QeRenderCamera.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"

#include <cstring>

namespace qevo {

// Binding comes before all else: the other commands act on the camera the last bind command left
// in bound and are dropped while it is null.
void QeRnCameraObject::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    // record.size counts the record header too, so subtracting it leaves the payload length that
    // each size check below relies on.
    const uint32_t payloadBytes = record.size - static_cast<uint32_t>(sizeof(QeRnCommandRecord));
    if (record.command == QE_RN_CAMERA_BIND_NAME) {
        // The extra zeroed byte ends the text even when 16 bytes are copied: a 20-byte payload
        // fills name[0..15] and name[16] stays NUL.
        char name[17] = {};
        memcpy(name, payload, payloadBytes < 16 ? payloadBytes : 16); // a name of 16 without NUL is cut
        bound = sceneManager != nullptr ? sceneManager->findCamera(name) : nullptr;
        return;
    }
    if (bound == nullptr)
        return;
    // A payload that is too short is ignored and a longer one is read only up to the needed size.
    // memcpy frees the payload from any alignment rule.
    if (record.command == QE_RN_CAMERA_MATRIX && payloadBytes >= sizeof(QeMatrix4)) {
        QeMatrix4 placement;
        memcpy(&placement, payload, sizeof(placement));
        bound->setViewMatrix(placement);
    } else if (record.command == QE_RN_CAMERA_PERSPECTIVE && payloadBytes >= 3 * sizeof(float)) {
        float v[3];
        memcpy(v, payload, sizeof(v));
        bound->setPerspective(v[0], v[1], v[2], 1.0f);
    } else if (record.command == QE_RN_CAMERA_ORTHOGRAPHIC && payloadBytes >= 6 * sizeof(float)) {
        float v[6]; // left, right, bottom, top, near, far
        memcpy(v, payload, sizeof(v));
        // The payload order differs from the call's: the arguments go out as left, top, right,
        // bottom, near, far.
        bound->setOrthographic(v[0], v[3], v[1], v[2], v[4], v[5]);
    }
}

QeRnCameraPlugin::QeRnCameraPlugin(QeIAllocPool* pool) : QeRnPlugin(pool), sceneManager(nullptr)
{
    // Read once; every object made later gets this pointer, and with a null one its bind commands
    // leave it unbound.
    if (QeRnPluginHost* host = qeRnGetPluginHost())
        sceneManager = host->getSceneManager();
    registerWithHost(&QeRenderCamera::typeInfo, this);
}

QeRnCameraPlugin::~QeRnCameraPlugin() { unregisterFromHost(); }

QeRnObject* QeRnCameraPlugin::createObject(const void*)
{
    return allocator != nullptr ? qeNewFromPool<QeRnCameraObject>(allocator, sceneManager) : nullptr;
}

void QeRnCameraPlugin::destroyObject(QeRnObject* object)
{
    // The cast is unchecked, so the object must be one that createObject built from this same
    // allocator.
    qeDeleteFromPool(allocator, static_cast<QeRnCameraObject*>(object));
}

} // namespace qevo
