// The render interface of the skid-mark and blob-shadow renderer: the game side posts blob
// records and freed slots through it; the render side's object applies them in posting order.
// Update thread only; posts nothing while no renderer is published.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"

namespace game {

struct SkidBlobRecord;

enum AOInterfaceCommand : uint32_t {
    AO_COMMAND_BLOB = 2,      // one SkidBlobRecord
    AO_COMMAND_FREE_BLOB = 3, // a 32-bit slot
};

class AOInterface : public qevo::QeIRnInterface {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RIAO", "AOInterface", parent QeIRnInterface
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    AOInterface(); // posts the create command, without payload
    void postBlob(const SkidBlobRecord& record);
    void postFreeBlob(uint16_t slot);
};

} // namespace game
