// The renderer module ("RendererModule"): drives the renderer's frame. So far it takes the tool
// link and keeps the split-screen layout name the renderer draws with.
#pragma once
#include "base/core/QeErrno.h"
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

    // Copies at most 31 characters as the current layout and marks it changed; 0.
    QEerrno setLayoutName(const char* name);
    const char* getLayoutName() const { return layoutName; }
    bool isLayoutChanged() const { return layoutChanged; }
    void clearLayoutChanged() { layoutChanged = false; }

private:
    DnetCore* toolLink = nullptr;
    char layoutName[32] = {};
    bool layoutChanged = false; // until the frame picks the layout up
};

} // namespace qevo
