// The file-streaming module (instance "DnetFileStreamer", type "DnetFileStream": short names
// keep 15 characters): serves files over the tool link. So far it only takes the link.
#pragma once
#include "engine/systems/modules/QeModule.h"

namespace qevo {

class DnetCore;

class QeDnetFileStreamerModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "DnetFileStream", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // The engine application hands over the tool link (null when it is off) after start-up.
    void setToolLink(DnetCore* link) { toolLink = link; }
    DnetCore* getToolLink() const { return toolLink; }

private:
    DnetCore* toolLink = nullptr;
};

} // namespace qevo
