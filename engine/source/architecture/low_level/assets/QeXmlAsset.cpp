// The XML document asset and its factory.
#include "architecture/low_level/assets/QeXmlAsset.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

const QeObjectTypeInfo QeXmlAsset::typeInfo("XmlAsset", "QeXmlAsset", &QeDSTAsset::typeInfo);

// The reader is given the address of stream, so stream must stay declared before reader: members
// are built in declaration order and destroyed in reverse, which keeps the stream alive for the
// reader's whole life.
QeXmlAsset::QeXmlAsset(const QeDataBlock& data, QeIAllocPool* pool, uint32_t workspaceBytes)
    : stream(data), reader(&stream, pool, workspaceBytes)
{
}

QeXmlAsset::QeXmlAsset(QeIAllocPool* pool) : stream(), reader(&stream, pool, QeXmlAssetFactory::kSmallWorkspace) {}

QeXmlAsset::~QeXmlAsset()
{
    reader.close();
}

QEerrno QeXmlAsset::read(QeIXmlReader&, const void*)
{
    return QE_OK;
}

void QeXmlAsset::clear() {}

void QeXmlAsset::prepare()
{
    // A reader left open by an earlier, failed read is dropped, not checked.
    reader.reset();
    // Closing alone would leave the stream where the last read stopped.
    stream.rewind();
}

QeXmlAssetFactory::QeXmlAssetFactory(QeIAllocPool* owner, uint32_t bufferSize, bool useBufferSize)
    : QeAssetFactory(owner), workspaceBytes(useBufferSize ? bufferSize : kSmallWorkspace)
{
}

QeDSTAsset* QeXmlAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t,
                                                   const QeAssetPlacement&)
{
    // The same pool serves twice: the first owner holds the asset object, the second supplies its
    // reader's workspace.
    return qeNewFromPool<QeXmlAsset>(owner, data, owner, workspaceBytes);
}

// The object stays until onAssetBufferDestroy, which gives it back to the pool it came from.
void QeXmlAssetFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QeXmlAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeXmlAsset*>(asset));
}

} // namespace qevo
