// What a content-pack scan asks of the rest of the game: the online requirements, the local
// user, the content device, the announcement of changed content, asset-group loads and the
// language tables. DLCGameServices gives the game's own answers; tests give theirs.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class GameModule;

class DLCScanServices {
public:
    virtual ~DLCScanServices();
    // Requirement 2 of the online requirement set met and none of requirements 0 to 8 failed.
    virtual bool onlineReady() = 0;
    virtual bool hasPrimaryLocalUser() = 0;
    // 0 with the content device's status in *status, or the query's own failure.
    virtual qevo::QEerrno queryContentDevice(int32_t* status) = 0;
    // "UI.skipFE" off, no command-line race, and a primary player whose two blocking flags are clear.
    virtual bool mayAnnounceContent() = 0;
    // Front-end popup 20; its confirmation sends CONTENTSTATUSCHANGED.
    virtual void openContentPopup() = 0;
    // Starts loading an asset group; *list gets the loads to poll (null on failure).
    virtual qevo::QEerrno loadAssetGroup(const char* group, void** list) = 0;
    // 0 loaded, 36 still loading, else the load's error.
    virtual qevo::QEerrno assetGroupStatus(void* list) = 0;
    virtual void releaseAssetGroupList(void* list) = 0;
    virtual const char* languageCode() = 0; // three letters
    // Adds one string table read from the file's bytes (priority 0, flag 1).
    virtual qevo::QEerrno addLanguageTable(const void* data, uint32_t size) = 0;
    virtual void dropLanguageTables() = 0; // the tables added by earlier scans
};

// The game's services, through the game module's engine modules. Pieces that the game does not
// have yet answer as a game without them would: the online requirements count as met, and
// without a primary player nothing is announced.
class DLCGameServices final : public DLCScanServices {
public:
    GameModule* owner = nullptr;         // not owned
    qevo::QeIAllocPool* pool = nullptr; // the asset-group lists

    bool onlineReady() override;
    bool hasPrimaryLocalUser() override;
    qevo::QEerrno queryContentDevice(int32_t* status) override;
    bool mayAnnounceContent() override;
    void openContentPopup() override;
    qevo::QEerrno loadAssetGroup(const char* group, void** list) override;
    qevo::QEerrno assetGroupStatus(void* list) override;
    void releaseAssetGroupList(void* list) override;
    const char* languageCode() override;
    qevo::QEerrno addLanguageTable(const void* data, uint32_t size) override;
    void dropLanguageTables() override;
};

} // namespace game
