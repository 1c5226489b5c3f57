// The XML document asset: a document reader over the asset's data block, which stays with the
// asset's section while the asset lives. Its factory is registered by the game for 'KXML' and by
// the physics module for 'RGDX'. Classes that build something from a document derive from it and
// give read and clear their meaning; a loaded asset only hands out its reader.
// Created and destroyed on the thread that runs the asset section.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"

namespace qevo {

class QeXmlAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "XmlAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // The reader's workspace comes from `pool`; the reader is not opened yet.
    QeXmlAsset(const QeDataBlock& data, QeIAllocPool* pool, uint32_t workspaceBytes);
    ~QeXmlAsset() override; // closes the reader

    // Builds from an opened-or-ready document reader (another asset's, usually); `argument` is the
    // derived class's. The base reads nothing: 0.
    virtual QEerrno read(QeIXmlReader& reader, const void* argument);
    // Undoes what read built. The base has nothing to undo.
    virtual void clear();

    // Closes the reader and rewinds its stream, so the next open starts the document again.
    void prepare();
    QeXmlReader& getReader() { return reader; }

protected:
    // A document reader that is not a loaded asset: no data of its own.
    explicit QeXmlAsset(QeIAllocPool* pool);

private:
    QeMemoryReadStream stream;
    QeXmlReader reader;
};

class QeXmlAssetFactory : public QeAssetFactory {
public:
    static constexpr uint32_t kSmallWorkspace = 768;

    // With `useBufferSize` off the readers get kSmallWorkspace bytes instead of bufferSize.
    QeXmlAssetFactory(QeIAllocPool* owner, uint32_t bufferSize, bool useBufferSize);

    // A reader over the data block; null when the pool is exhausted.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

    uint32_t getWorkspaceBytes() const { return workspaceBytes; }

private:
    uint32_t workspaceBytes;
};

} // namespace qevo
