// The renderer module ("RendererModule"): drives the renderer's frame. So far it only takes the tool link.
#pragma once
#include "engine/systems/modules/QeModule.h"

namespace qevo {

class DnetCore;

class QeRendererModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "RendererModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // The engine application hands over the tool link (null when it is off) after start-up.
    void setToolLink(DnetCore* link) { toolLink = link; }
    DnetCore* getToolLink() const { return toolLink; }

private:
    DnetCore* toolLink = nullptr;
};

} // namespace qevo
