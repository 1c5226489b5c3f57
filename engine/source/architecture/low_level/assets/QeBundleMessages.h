// Messages between the bundle loader and the bundle sections. Ids are 32-bit (bundle ids are the
// djb2 of the bundle path, section and type ids are four-character codes); asset ids are 64-bit.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "base/core/QeErrno.h"
#include "tasks/messaging/QeMessage.h"

#include <cstdint>

namespace qevo {

class QeDSTAsset;

// Loader to section: allocate an asset's permanent block.
struct QeAllocateBundleMessage : QeMessage {
    const char* getTypeName() const override { return "allocateBundle"; }
    uint32_t bundleId = 0;
    uint32_t sectionId = 0;
    uint64_t assetId = 0;
    uint32_t size = 0;      // bytes
    uint32_t alignment = 0; // bytes, a power of two
};

// Section to loader: the block of an allocateBundle, or error 12 and no block.
struct QeBundleAllocatedMessage : QeMessage {
    const char* getTypeName() const override { return "bundleAllocated"; }
    uint32_t bundleId = 0;
    uint32_t sectionId = 0;
    uint64_t assetId = 0;
    void* block = nullptr;
    uint32_t alignment = 0; // the alignment the section actually used
    QEerrno error = QE_OK;
};

// Loader to section: create one asset through the factory of its type.
struct QeCreateAssetMessage : QeMessage {
    const char* getTypeName() const override { return "createAsset"; }
    uint32_t bundleId = 0;
    uint32_t sectionId = 0;
    uint32_t typeId = 0;
    uint64_t assetId = 0;
    void* data = nullptr; // the permanent block, or null
    uint32_t dataSize = 0;
    void* temp = nullptr; // the asset's staging data, or null
    uint32_t tempSize = 0;
    const QeAssetPlacement* placement = nullptr; // owned by the loader until the bundle is created
};

// Section to loader: the asset is in the asset table (error 0), or could not be created (14).
struct QeAssetCreatedMessage : QeMessage {
    const char* getTypeName() const override { return "assetCreated"; }
    uint32_t bundleId = 0;
    uint32_t sectionId = 0;
    uint64_t assetId = 0;
    uint32_t typeId = 0;
    QeDSTAsset* asset = nullptr;
    void* data = nullptr;
    QEerrno error = QE_OK;
};

// Loader to section: take the asset out of the table and destroy it once unreferenced.
struct QeUnplugAssetMessage : QeMessage {
    const char* getTypeName() const override { return "unplugAsset"; }
    uint32_t bundleId = 0;
    uint64_t assetId = 0;
};

// Section to loader: the asset is destroyed (or was never in the table).
struct QeAssetDestroyedMessage : QeMessage {
    const char* getTypeName() const override { return "assetDestroyed"; }
    uint32_t bundleId = 0;
    uint32_t sectionId = 0;
    uint64_t assetId = 0;
};

// Loader to section: give back a block that no asset was created in.
struct QeFreeBundleMessage : QeMessage {
    const char* getTypeName() const override { return "freeBundle"; }
    void* block = nullptr;
};

} // namespace qevo
