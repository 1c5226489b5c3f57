// Content packs: the content flags (bit 0 the base game, each catalogue entry's "bitFlags" for
// its pack), the scan that finds the packs beside the game, loads their asset groups and
// language files, and the mount of a track's pack before its world loads. Packs are the folders
// under "dlc/" of the base content, each a content package named by its folder. The platform's
// content-installed notification, the CONTENTTRIGGERENUMERATE message and "dlc_enumerate" ask
// for a scan; requestScanAndMount also for the packs' loading. The rest of the game reads the
// applied flags, which change only when a loading scan ends. Update thread only.
#pragma once
#include "gameplay/MessageSystem.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/packs/DLCScanServices.h"

namespace qevo {
class QeApplicationStorage;
struct QeConsoleArgList;
}

namespace game {

class DLCSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DLCSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // "DLC"
    static constexpr uint32_t kMaxPacks = 64;

    struct FoundPack {
        char name[32];      // the content package's name (its folder)
        int32_t number;     // its content number; -1 for an empty record
        uint32_t flags;     // the content flags it provides
        bool failed;
        char assetGroup[64]; // from its description
        bool loaded;
        bool mounting;
        void* bundleList;    // the pending asset-group load; null when none
    };

    enum ScanState : uint32_t { SCAN_IDLE, SCAN_BEGIN, SCAN_QUERY_DEVICE, SCAN_COMPUTE_FLAGS, SCAN_COLLECT, SCAN_MOUNT };

    DLCSystem(); // active from construction
    ~DLCSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // 14 without the "DLC" pool. Subscribes CONTENTTRIGGERENUMERATE when the bus exists and
    // registers the console commands; content flags := 1.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(float timeStep) override; // one scan step, then the debug display
    qevo::QEerrno shutdown() override;

    // The storage the packs are mounted through; the application's by default.
    void setStorage(qevo::QeApplicationStorage* newStorage) { storage = newStorage; }
    // What the scan asks of the game; the game's own services by default. Not owned.
    void setServices(DLCScanServices* newServices) { services = newServices; }
    // Initialise over a caller's pool (tests, tools).
    qevo::QEerrno initialiseWithPool(qevo::QeIAllocPool& pool);

    // The applied flags.
    bool hasBaseContent() const { return (appliedFlags & 1u) != 0; }
    uint32_t getContentFlags() const { return appliedFlags; }
    uint32_t getCurrentFlags() const { return currentFlags; }
    uint32_t getFlagsBeforeLastApply() const { return lastAppliedFlags; }
    // True when every "bitFlags" bit of the named catalogue entry is present; an unknown name or
    // an entry without "bitFlags" needs nothing.
    bool hasContentForEntry(const char* catalogueName) const;
    uint32_t countAvailableCatalogueEntries() const;
    uint32_t getAvailableCatalogueEntry(uint32_t n) const; // record index; 0 when there are fewer
    bool getTrioDlcEntry(int trioIndex, bool* hasPack) const;
    bool getTrackDlcEntry(int trackIndex, bool* hasPack) const;
    // Unmounts a pack an earlier call mounted, then mounts the first good pack that holds the
    // track's "bitFlags". False only when that mount fails.
    bool prepareTrackContent(int trackIndex);
    void releaseTrackContent();
    // Reads the package's description; `assetGroup` (64 bytes) gets its asset group.
    bool readPackInfo(const FoundPack& package, char* assetGroup);
    // Reads one file of the package whole into a buffer from the pool (size rounded up to 2048);
    // the caller deallocates it. False with a null buffer and size 0 on any failure.
    bool readPackFile(const FoundPack& package, const char* path, void** outBuffer, uint32_t* outSize);

    // The front end's request: scan, then load the packs.
    void requestScanAndMount() { rescanRequested = mountRequested = 1; }
    void onContentTriggerEnumerate(const GameMessageHeader* message);
    void onContentInstalled() { rescanRequested = 1; } // the platform's content-installed notification
    bool isScanRequested() const { return rescanRequested != 0; }
    bool isMountRequested() const { return mountRequested != 0; }
    ScanState getScanState() const { return scanState; }
    bool isBusy() const { return rescanRequested != 0 || scanState != SCAN_IDLE; }
    bool hasError() const { return contentError; }
    void registerCommands();

    // One line of the debug display: text at screen fractions, colour 0xAABBGGRR-style word.
    typedef void (*DebugLine)(void* context, const char* text, float x, float y, uint32_t colour);
    void drawDebug(DebugLine line, void* context) const;
    bool isDebugDisplayOn() const { return debugDisplayOn != 0; }

    uint32_t getPackCount() const { return packCount; }
    const FoundPack& getPack(uint32_t i) const { return packs[i]; } // i below getPackCount()
    bool isTrackPackMounted() const { return trackPackMounted; }

private:
    void stepScan();
    bool mayStartScan();
    void discoverPackages();
    void computeFlags();
    void collectPacks();
    void mountPacks();
    bool addLanguageFile(const FoundPack& package);
    void failPack(FoundPack& pack);
    void endPackLoad(FoundPack& pack);
    static qevo::QEerrno onEnumerateCommand(const qevo::QeConsoleArgList& args, void* context);
    static qevo::QEerrno onRenderCommand(const qevo::QeConsoleArgList& args, void* context);

    qevo::QeIAllocPool* pool = nullptr;                // "DLC"
    qevo::QeApplicationStorage* storage = nullptr;     // not owned
    DLCScanServices* services = nullptr;               // not owned
    DLCGameServices gameServices;
    ScanState scanState = SCAN_IDLE;
    uint8_t rescanRequested = 0;
    uint8_t mountRequested = 0;
    uint8_t debugDisplayOn = 0;
    bool mountInProgress = false;
    bool trackPackMounted = false;
    bool contentError = false;
    bool commandsRegistered = false;
    bool installedRegistered = false; // the platform's content-installed notification
    uint32_t baseFlags = 1;
    uint32_t previousFlags = 1;
    uint32_t currentFlags = 1;
    uint32_t lastAppliedFlags = 1;
    uint32_t appliedFlags = 1;
    MessageSubscription enumerateSubscription;
    FoundPack packs[kMaxPacks];
    uint32_t packCount = 0;
};

} // namespace game
