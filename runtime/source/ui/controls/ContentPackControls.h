// The content-pack screens. "DLCEnumWait" waits for the installed packs to be found and mounted
// and fills the playable tracks; "DLCMkplRead" reads the platform's catalogue behind a waiting
// popup; "DLCList" shows the packs of one category (track packs or
// accessory packs) as "dlc_items", switched by tab signals, and "DLCMarshal" gives each row's
// title, description and pictures. Every listed pack counts as owned, so selecting one buys
// nothing ("invalid_action"). Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class DLCSystem;
}

namespace ui {

struct ContentPackEntry {
    enum Category : int32_t { kOther = 0, kTracks = 1, kAccessories = 2 };
    static constexpr uint32_t kTextBytes = 64; // 63 characters and the end
    int32_t category = kOther;
    char title[kTextBytes] = {};
    char description[kTextBytes] = {};
};

// The packs the platform lists for the game, in catalogue order.
struct ContentPackCatalogue {
    static constexpr uint32_t kMaxEntries = 32;
    ContentPackEntry entries[kMaxEntries];
    uint32_t count = 0;
};
// The game's: every available record of "dlc_catalogue"; a category outside 0-2 counts as 0.
void readContentPackCatalogue(ContentPackCatalogue* out);

// The shown category's entries, the selection over them published as "dlc_items".
class ContentPackItems final : public qevo::QeSelection {
public:
    ContentPackItems() { wrap = false; }
    uint32_t count() const override { return size; }
    const void* getCurrent() const override { return entryAt(getIndex()); }
    const ContentPackEntry* entryAt(uint32_t index) const { return index < size ? &items[index] : nullptr; }
    // The entries of `category`, in order.
    void fill(const ContentPackCatalogue& catalogue, int32_t category);

private:
    ContentPackEntry items[ContentPackCatalogue::kMaxEntries];
    uint32_t size = 0;
};

class DLCControl final : public qevo::QeUIList {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DLCControl", short "DLCList"
    static constexpr uint32_t kTag = qevo::qeFourCC("DLCL");
    static constexpr const char* kItemsName = "dlc_items";
    explicit DLCControl(qevo::QeUIOwner* owner) : QeUIList(owner) {}
    ~DLCControl() override; // "dlc_items" withdrawn when published
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The list's properties; publishes "dlc_items".
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // The list's signals, then "activate", "previousCategory", "nextCategory", "repopulate".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // The list's input; a select on a listed pack then gives "invalid_action".
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    // Where the entries come from; the game's catalogue when unset.
    void setCatalogue(void (*read)(void* context, ContentPackCatalogue* out), void* context);
    void publish();
    int32_t getCategory() const { return category; }
    const ContentPackItems& getItems() const { return items; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void fill();

    void (*readCatalogue)(void* context, ContentPackCatalogue* out) = nullptr;
    void* catalogueContext = nullptr;
    ContentPackItems items;
    int32_t category = ContentPackEntry::kTracks;
    bool published = false;
};

struct ManagerData;

// What the enumeration wait reaches of the game; each null while absent.
struct ContentPackServices {
    game::DLCSystem* packs = nullptr;
    ManagerData* data = nullptr;       // its playable tracks
    uint32_t trackCount = 0;           // of the track collection
};
// The game module's: 22 without the game module.
qevo::QEerrno findContentPackServices(ContentPackServices* out);
// Every track of the collection, from 0 upward, is playable.
void fillPlayableTracks(const ContentPackServices& services);

class DLCEnumerationWait final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DLCEnumerationWait", short "DLCEnumWait"
    static constexpr uint32_t kTag = qevo::qeFourCC("DLCW");
    explicit DLCEnumerationWait(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module; the control starts disabled.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate" asks for the packs to be found and mounted; "populate_tracks".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // Once the packs are in: "dlc_active", or "dlc_bad" when one failed or there is no pack
    // system; then the playable tracks, and the control disables itself.
    void update(float frameTime) override;
    void configure(const ContentPackServices& given);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    ContentPackServices services;
};

class PopupManager;

// What the catalogue read reaches of the game; a missing hook answers "nothing".
struct MarketplaceServices {
    game::DLCSystem* packs = nullptr; // null: no read, "marketplace_error"
    PopupManager* popups = nullptr;   // null: no waiting popup
    void* context = nullptr;
    // Starts the catalogue read (its entry count back to 0); false when it could not start.
    bool (*startRead)(void* context) = nullptr;
    bool (*readRunning)(void* context) = nullptr;
    uint32_t (*entryCount)(void* context) = nullptr; // of the catalogue read
};
// The game module's: 22 without the game module.
qevo::QEerrno findMarketplaceServices(MarketplaceServices* out);

enum ContentPackPopup : int32_t { kPopupReadingMarketplace = 69 };

class DLCMarketplaceRead final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DLCMarketplaceRead", short "DLCMkplRead"
    static constexpr uint32_t kTag = qevo::qeFourCC("DMPR");
    explicit DLCMarketplaceRead(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~DLCMarketplaceRead() override; // the waiting popup goes with it
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module; the control starts disabled.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate": the read starts unless one runs, the waiting popup opens.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // Once the read is over: the popup closes, "marketplace_read" for a catalogue with an entry,
    // else "marketplace_error"; then the control disables itself.
    void update(float frameTime) override;
    void configure(const MarketplaceServices& given);
    bool hasPopup() const { return popup != 0; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void closePopup();

    MarketplaceServices services;
    uint32_t popup = 0; // the popup entry's handle; 0 none
};

// Bound to "dlc_items".
class DLCMarshal final : public PagedListSource {
public:
    static constexpr const char* kName = "DLCMarshal";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    const ContentPackEntry* rowEntry(qevo::QeUIDataBinding& binding) const;
};

} // namespace ui
