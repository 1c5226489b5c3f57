// The camera plugin: the render side of QeRenderCamera. Its objects bind by name to a camera
// record of the scene manager and then place it and set its projection; while unbound every
// command but the binding is ignored. Render thread only.
#pragma once
#include "renderer/scene/plugins/QeRnPlugin.h"

namespace qevo {

class QeRnSceneManager;
struct QeRnSceneCamera;

class QeRnCameraObject : public QeRnObject {
public:
    explicit QeRnCameraObject(QeRnSceneManager* manager) : sceneManager(manager) {}
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    QeRnSceneCamera* getBoundCamera() const { return bound; }

private:
    QeRnSceneManager* sceneManager;
    QeRnSceneCamera* bound = nullptr;
};

class QeRnCameraPlugin : public QeRnPlugin, public QeRnObjectFactory {
public:
    // `pool` null: the host's allocator. Registers itself and its factory with the published host.
    explicit QeRnCameraPlugin(QeIAllocPool* pool);
    ~QeRnCameraPlugin() override;

    QeRnObject* createObject(const void* payload) override;
    void destroyObject(QeRnObject* object) override;

private:
    QeRnSceneManager* sceneManager;
};

} // namespace qevo
