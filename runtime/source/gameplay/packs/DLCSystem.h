// Content packs: the content flags (bit 0 the base game, each catalogue entry's "bitFlags" for
// its pack), the packs found beside the game and their descriptions, and the mount of a track's
// pack before its world loads. Packs are the folders under "dlc/" of the base content, each a
// content package named by its folder. The platform's content-installed notification, the
// CONTENTTRIGGERENUMERATE message and "dlc_enumerate" ask for a refresh. Update thread only; the
// request flags are set by the handlers and cleared by the update.
#pragma once
#include "gameplay/MessageSystem.h"
#include "gameplay/base/GameSubsystem.h"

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
    };

    DLCSystem(); // active from construction
    ~DLCSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // 14 without the "DLC" pool. Subscribes CONTENTTRIGGERENUMERATE when the bus exists and
    // registers the console commands; content flags := 1.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(float timeStep) override; // a pending refresh, then the debug display
    qevo::QEerrno shutdown() override;

    // The storage the packs are mounted through; the application's by default.
    void setStorage(qevo::QeApplicationStorage* newStorage) { storage = newStorage; }
    // Initialise over a caller's pool (tests, tools).
    qevo::QEerrno initialiseWithPool(qevo::QeIAllocPool& pool);

    bool hasBaseContent() const { return (contentFlags & 1u) != 0; }
    uint32_t getContentFlags() const { return contentFlags; }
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

    void requestContentRefresh() { refreshRequested = loadPacksRequested = 1; }
    void onContentTriggerEnumerate(const GameMessageHeader* message);
    void onContentInstalled() { refreshRequested = 1; } // the platform's content-installed notification
    bool isBusy() const { return refreshRequested != 0 || updateState != 0; }
    bool hadContentError() const { return contentError; }
    void registerCommands();

    // One line of the debug display: text at screen fractions, colour 0xAABBGGRR-style word.
    typedef void (*DebugLine)(void* context, const char* text, float x, float y, uint32_t colour);
    void drawDebug(DebugLine line, void* context) const;
    bool isDebugDisplayOn() const { return debugDisplayOn != 0; }

    uint32_t getPackCount() const { return packCount; }
    const FoundPack& getPack(uint32_t i) const { return packs[i]; } // i below getPackCount()
    bool isTrackPackMounted() const { return trackPackMounted; }

private:
    void refresh();
    void findPacks();
    static qevo::QEerrno onEnumerateCommand(const qevo::QeConsoleArgList& args, void* context);
    static qevo::QEerrno onRenderCommand(const qevo::QeConsoleArgList& args, void* context);

    qevo::QeIAllocPool* pool = nullptr;                // "DLC"
    qevo::QeApplicationStorage* storage = nullptr;     // not owned
    uint32_t updateState = 0;                          // 0 idle
    uint8_t refreshRequested = 0;
    uint8_t loadPacksRequested = 0;
    uint8_t debugDisplayOn = 0;
    bool trackPackMounted = false;
    bool contentError = false;
    bool commandsRegistered = false;
    bool installedRegistered = false; // the platform's content-installed notification
    uint32_t contentFlags = 1;
    MessageSubscription enumerateSubscription;
    FoundPack packs[kMaxPacks];
    uint32_t packCount = 0;
};

} // namespace game
