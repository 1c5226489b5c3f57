// The bank manager.
#include "architecture/high_level/sound/documents/QeSoundBankManagerLocal.h"

#include "architecture/high_level/sound/descriptions/QeSoundDescriptionTable.h"
#include "architecture/high_level/sound/documents/QeSoundBankReader.h"
#include "architecture/high_level/sound/documents/QeSoundConfigReader.h"
#include "architecture/high_level/sound/documents/QeSoundDocReader.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeStream.h"
#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace qevo {

// Loads the sound configuration and the banks from document streams and takes them out again,
// using one reader that is made on first use and bound anew to each stream. The configuration
// comes first, because a bank's objects point to its listeners and spatial presets, and it can go
// only once loadedBanks is empty. loadBank hands the lists to qeSoundReadBankLists and undoes a
// partial registration through removeBank. loadedBanks decides what counts as loaded; list only
// holds names for debugging.
QeSoundBankManagerLocal::QeSoundBankManagerLocal(const QeSoundBankManagerSetup& bankSetup)
    : setup(bankSetup), reader(nullptr), configLoaded(false), loadedBanks(*bankSetup.general), list{},
      listed(0)
{
}

QeSoundBankManagerLocal::~QeSoundBankManagerLocal()
{
    qeDeleteFromPoolAndNull(setup.general, reader);
}

QEerrno QeSoundBankManagerLocal::bindReader(QeStream& stream)
{
    if (reader == nullptr)
        reader = qeNewFromPool<QeXmlReader>(setup.general, &stream, setup.general, kReaderWorkspaceBytes);
    if (reader == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The reader is kept between documents, so whatever the last one left in it is dropped before
    // the new stream is set.
    reader->reset();
    reader->setStream(&stream);
    const QEerrno err = stream.rewind();
    return err != QE_OK ? err : reader->open();
}

// Leaves whatever element is current and checks the rest of the document.
static QEerrno finish(QeXmlReader& reader, QeSoundDocReader& doc)
{
    // Both calls run even when the first fails; the error from leaving wins over the one from
    // closing.
    const QEerrno err = doc.leave();
    const QEerrno closed = reader.close();
    return err != QE_OK ? err : closed;
}

QEerrno QeSoundBankManagerLocal::loadConfig(QeStream& stream)
{
    if (setup.samples == nullptr || setup.objects == nullptr || setup.events == nullptr)
        return qeSetErrno(QE_ENOSYS);
    if (configLoaded)
        return qeSetErrno(QE_EPERM);
    QEerrno err = bindReader(stream);
    if (err != QE_OK)
        return err;
    QeSoundDocReader doc(*reader, *setup.descriptions, *setup.managers->curves, setup.names);
    QeSoundDocHeader header;
    err = doc.enterRoot("SoundConfig", &header);
    if (err != QE_OK) {
        reader->reset();
        return err;
    }
    // The list result waits until the document is finished, and an error from finishing is
    // reported ahead of it.
    const QEerrno lists = qeSoundReadConfigLists(doc, *setup.managers);
    err = finish(*reader, doc);
    if (err != QE_OK)
        return err;
    if (lists != QE_OK)
        return lists;
    configLoaded = true;
    return QE_OK;
}

QEerrno QeSoundBankManagerLocal::unloadConfig()
{
    // Loaded banks hold plain pointers to the listeners and spatial presets released below, so the
    // banks must be gone first.
    if (!configLoaded || !loadedBanks.isEmpty())
        return qeSetErrno(QE_EPERM);
    const QeSoundManagers& managers = *setup.managers;
    managers.states->release();
    managers.listeners->release();
    managers.spatialPresets->release();
    managers.gameParameters->release();
    managers.curves->release();
    configLoaded = false;
    return QE_OK;
}

bool QeSoundBankManagerLocal::isLoaded(uint64_t bankAssetId) const
{
    for (uint64_t id : loadedBanks)
        if (id == bankAssetId)
            return true;
    return false;
}

void QeSoundBankManagerLocal::removeBank(uint64_t bankAssetId)
{
    if (setup.samples == nullptr || setup.objects == nullptr || setup.events == nullptr)
        return;
    // Users go before what they use: event actions hold object handles, and clips hold sample
    // handles.
    setup.events->removeBank(bankAssetId);
    setup.objects->removeBank(bankAssetId);
    setup.managers->states->removeBank(bankAssetId);
    setup.samples->removeBank(bankAssetId);
}

QEerrno QeSoundBankManagerLocal::loadBank(QeStream& stream, uint64_t bankAssetId, QeSoundSampleSource* samples)
{
    if (setup.samples == nullptr || setup.objects == nullptr || setup.events == nullptr)
        return qeSetErrno(QE_ENOSYS);
    if (!configLoaded)
        return qeSetErrno(QE_EPERM);
    // Refused before anything is read: the clean-up of a failed read would take the loaded
    // bank's descriptions with it.
    if (isLoaded(bankAssetId))
        return qeSetErrno(QE_EEXIST);
    QEerrno err = bindReader(stream);
    if (err != QE_OK)
        return err;
    QeSoundDocReader doc(*reader, *setup.descriptions, *setup.managers->curves, setup.names);
    QeSoundDocHeader header;
    err = doc.enterRoot("SoundBank", &header);
    if (err != QE_OK) {
        reader->reset();
        return err;
    }
    const QeSoundBankTarget target = {bankAssetId, setup.samples, setup.objects, setup.events, setup.managers, samples};
    err = qeSoundReadBankLists(doc, target);
    const QEerrno finished = finish(*reader, doc);
    if (err == QE_OK)
        err = finished;
    // The id is recorded only after the whole document was read. If the array cannot grow, the
    // bank is taken out again like one that failed to read.
    if (err == QE_OK)
        err = loadedBanks.pushBack(bankAssetId);
    if (err != QE_OK) {
        reader->reset();
        removeBank(bankAssetId);
        return qeSetErrno(QE_EPERM);
    }
    // A 65th bank still loads but gets no entry, so listed can be lower than loadedBanks.size().
    if (listed < kMaxListedBanks) {
        qeStringCopy(list[listed].name, header.name, sizeof(list[listed].name));
        list[listed].assetId = bankAssetId;
        ++listed;
    }
    return QE_OK;
}

QEerrno QeSoundBankManagerLocal::unloadBank(uint64_t bankAssetId)
{
    // This also runs for an id that is not loaded; the loops below then find nothing to drop.
    removeBank(bankAssetId);
    for (uint32_t i = 0; i < loadedBanks.size(); ++i) {
        if (loadedBanks[i] == bankAssetId) {
            loadedBanks.eraseAtUnordered(i);
            break;
        }
    }
    for (uint32_t i = 0; i < listed; ++i) {
        if (list[i].assetId == bankAssetId) {
            // The last entry fills the gap: with 3 listed and i at 0, entry 2 moves to 0 and
            // listed becomes 2.
            list[i] = list[listed - 1];
            --listed;
            break;
        }
    }
    return QE_OK;
}

void QeSoundBankManagerLocal::printBanks() const
{
    qeTrace("[QeSound] %d banks loaded\n", int(listed));
    for (uint32_t i = 0; i < listed; ++i)
        qeTrace("[QeSound] %u/%u \"%s\"\n", i + 1, listed, list[i].name);
}

// The setup is filled by position, so the values must follow the member order of
// QeSoundBankManagerSetup. A null table from any of the three slots makes later loads fail with
// 78. args.managers is kept as a pointer and must outlive the manager.
QeSoundManager* qeSoundMakeBankManager(const QeSoundManagerMakeArgs& args)
{
    const QeSoundManagers& managers = *args.managers;
    const QeSoundBankManagerSetup setup = {args.general,
                                           args.descriptions,
                                           managers.sampleDescriptions->bankTable(),
                                           managers.objectDescriptions->bankTable(),
                                           managers.eventDescriptions->bankTable(),
                                           args.managers,
                                           nullptr};
    return qeNewFromPool<QeSoundBankManagerLocal>(args.general, setup);
}

} // namespace qevo
