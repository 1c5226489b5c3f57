// The bank manager: reads the configuration once, reads and removes banks as their assets come
// and go, and lists the loaded banks for debugging. A failed bank read removes everything the
// bank registered (events, sound objects, state contributions, samples) and reports 1; a failed
// configuration keeps what it read and stays not loaded. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeSoundEventDescriptionTableLocal;
class QeSoundObjectDescriptionTableLocal;
class QeSoundSampleDescriptionTableLocal;
class QeSoundSampleSource;
class QeSoundStringTable;
class QeStream;
class QeXmlReader;

struct QeSoundBankManagerSetup {
    QeIAllocPool* general;      // the manager's own storage and its document reader
    QeIAllocPool* descriptions; // the configuration's mapping tables
    QeSoundSampleDescriptionTableLocal* samples;
    QeSoundObjectDescriptionTableLocal* objects;
    QeSoundEventDescriptionTableLocal* events;
    const QeSoundManagers* managers; // the configuration's managers
    QeSoundStringTable* names;       // may be null
};

struct QeSoundListedBank {
    char name[64];
    uint64_t assetId;
};

class QeSoundBankManagerLocal : public QeSoundBankManager {
public:
    static constexpr uint32_t kMaxListedBanks = 64;
    static constexpr uint32_t kReaderWorkspaceBytes = 2048;

    explicit QeSoundBankManagerLocal(const QeSoundBankManagerSetup& setup);
    ~QeSoundBankManagerLocal() override;

    // The system slot's asset-shaped calls stay reachable beside the stream forms below.
    using QeSoundBankManager::loadBank;
    using QeSoundBankManager::loadConfig;
    using QeSoundBankManager::unloadBank;

    // 1 when already loaded; 12 no reader; the document's own codes for its root and header;
    // 1 when a list failed or is missing.
    // 78 without the description tables.
    QEerrno loadConfig(QeStream& stream) override;
    // 1 (nothing changes) while not loaded or while any bank is loaded.
    QEerrno unloadConfig() override;
    // 1 before the configuration; 17 for a bank that is loaded (the loaded one stays as it is);
    // the root's and header's codes; 1 for any failure below the root; 78 without the tables.
    QEerrno loadBank(QeStream& stream, uint64_t bankAssetId, QeSoundSampleSource* samples) override;
    // Removes the bank's events, sound objects, state contributions and samples. The count
    // drops only for a bank that was loaded. Always 0.
    QEerrno unloadBank(uint64_t bankAssetId) override;
    uint32_t bankCount() const { return loadedBanks.size(); }
    bool isConfigLoaded() const { return configLoaded; }
    // "[QeSound] %d banks loaded", then one line per listed bank, through the trace.
    void printBanks() const;
    void report() override { printBanks(); }
    uint32_t listedCount() const { return listed; }
    const QeSoundListedBank& listedBank(uint32_t index) const { return list[index]; }

private:
    QEerrno bindReader(QeStream& stream);
    void removeBank(uint64_t bankAssetId);
    bool isLoaded(uint64_t bankAssetId) const;

    QeSoundBankManagerSetup setup;
    QeXmlReader* reader; // from setup.general, made on first use
    bool configLoaded;
    QeArray<uint64_t> loadedBanks; // asset ids of the banks loaded and not yet unloaded
    QeSoundListedBank list[kMaxListedBanks];
    uint32_t listed;
};

// The system's bank manager over its slots' description tables (none when a slot holds a double).
QeSoundManager* qeSoundMakeBankManager(const QeSoundManagerMakeArgs& args);

} // namespace qevo
