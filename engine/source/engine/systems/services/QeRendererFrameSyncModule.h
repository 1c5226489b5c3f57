// The renderer frame-sync module ("RendererFrameSyncModule"): hands the render side the
// view-projection of the frame. The viewport manager writes it once per frame on the update
// thread (the last viewport's); the render side reads it after the frame hand-over.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/modules/QeModule.h"

namespace qevo {

class QeRendererFrameSyncModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "RendererFrameSyncModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeRendererFrameSyncModule();

    void setViewProjection(const QeMatrix4& matrix) { viewProjection = matrix; }
    const QeMatrix4& getViewProjection() const { return viewProjection; }

private:
    QeMatrix4 viewProjection; // identity until the first write
};

} // namespace qevo
