// The content-pack list and its marshal.
#include "ui/controls/ContentPackControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/packs/DLCSystem.h"
#include "ui/ManagerData.h"
#include "ui/PopupManager.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>

namespace ui {

using qevo::qeUIHashName;

namespace {

// Lists content packs by category and runs two waits that report through signals. The list copies
// the catalogue, filters it into a published selection, and the marshal reads its rows from there
// by the current row. Both waits follow one pattern: "activate" starts the work and enables the
// control, each update polls until the work is over, then one result signal goes out and the
// control disables itself. The enabled flag is therefore their whole waiting state.
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kPreviousCategory = qeUIHashName("previousCategory");
constexpr uint32_t kNextCategory = qeUIHashName("nextCategory");
constexpr uint32_t kRepopulate = qeUIHashName("repopulate");
constexpr uint32_t kCatTracks = qeUIHashName("catTracks");
constexpr uint32_t kCatAccessoryPacks = qeUIHashName("catAccessoryPacks");
constexpr uint32_t kTabLeft = qeUIHashName("tab_left");
constexpr uint32_t kTabRight = qeUIHashName("tab_right");
constexpr uint32_t kInvalidAction = qeUIHashName("invalid_action");
constexpr uint32_t kTitle = qeUIHashName("title");
constexpr uint32_t kDescription = qeUIHashName("description");
constexpr uint32_t kPurchased = qeUIHashName("purchased");
constexpr uint32_t kIcon = qeUIHashName("icon");
constexpr uint32_t kRow = qeUIHashName("row");
constexpr uint32_t kPopulateTracks = qeUIHashName("populate_tracks");
constexpr uint32_t kDlcActive = qeUIHashName("dlc_active");
constexpr uint32_t kDlcBad = qeUIHashName("dlc_bad");
constexpr uint32_t kMarketplaceRead = qeUIHashName("marketplace_read");
constexpr uint32_t kMarketplaceError = qeUIHashName("marketplace_error");

// A missing field or one without text becomes "", because the result goes straight into a "%s"
// format, which must not get null.
const char* textOf(game::GameValueCollection& record, const char* field)
{
    const game::GameValue* value = record.findValue(field);
    const char* text = value != nullptr ? value->asText() : nullptr;
    return text != nullptr ? text : "";
}

// Gives the game's reader the signature of the catalogue hook. The context is ignored, so the
// list's default null context works with it.
void gameCatalogue(void*, ContentPackCatalogue* out)
{
    readContentPackCatalogue(out);
}

} // namespace

void readContentPackCatalogue(ContentPackCatalogue* out)
{
    ContentPackCatalogue& catalogue = *out;
    // Reset first so that a reused struct is refilled from the start; entries at or beyond the
    // count may hold old data.
    catalogue.count = 0;
    game::GameValueCollection records("dlc_catalogue", "dlc_entry");
    for (int i = 0; i < records.getCount() && catalogue.count < ContentPackCatalogue::kMaxEntries; ++i) {
        game::GameValueCollection record = records.getRecord(i);
        // The count is both the slot to fill and the new total: at 4, entries[4] is filled and the
        // count becomes 5. The loop condition keeps that index below kMaxEntries.
        ContentPackEntry& entry = catalogue.entries[catalogue.count++];
        const game::GameValue* category = record.findValue("category");
        const int32_t number = category != nullptr ? category->asInt() : 0;
        // A record without a category arrives here as 0. 1 and 2 pass through, while 3 or -1
        // become kOther. Such entries are stored, but the list's tabs ask only for 1 and 2 and so
        // do not show them.
        entry.category = number >= 0 && number <= ContentPackEntry::kAccessories ? number : ContentPackEntry::kOther;
        // Longer text is cut, not refused: a name of 70 characters keeps its first 63. The "%s"
        // keeps percent signs in the data from being read as formats.
        std::snprintf(entry.title, sizeof(entry.title), "%s", textOf(record, "name"));
        std::snprintf(entry.description, sizeof(entry.description), "%s", textOf(record, "description"));
    }
}

// Copies matching entries in catalogue order. With categories 1, 2, 1 and a request for 1, entries
// 0 and 2 become items 0 and 1 and the size is 2. The items array has the catalogue's capacity, so
// it cannot overflow even when every entry matches.
void ContentPackItems::fill(const ContentPackCatalogue& catalogue, int32_t category)
{
    size = 0;
    for (uint32_t i = 0; i < catalogue.count && i < ContentPackCatalogue::kMaxEntries; ++i)
        if (catalogue.entries[i].category == category)
            items[size++] = catalogue.entries[i];
    // Done once the size is final, since count() reports it. The old index and row belonged to the
    // previous category and could lie past the end of a shorter one.
    setIndex(0);
    currentRow = 0;
}

// ---- DLCControl

const qevo::QeObjectTypeInfo DLCControl::typeInfo("DLCControl", "DLCList", &qevo::QeUIList::typeInfo);

DLCControl::~DLCControl()
{
    // The registry was given the address of a member, so the entry must go before the object does.
    // When this control's own add did not succeed, the name is left alone, as it may belong to
    // another list.
    if (published)
        qevo::qeUIBoundDataRegistry().remove(kItemsName);
}

const char* DLCControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno DLCControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIList::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // Reached only when the base class read its properties, so a list that failed to load
    // publishes nothing.
    publish();
    return qevo::QE_OK;
}

void DLCControl::setCatalogue(void (*read)(void* context, ContentPackCatalogue* out), void* context)
{
    // Takes effect at the next fill(); the entries already shown stay until then.
    readCatalogue = read;
    catalogueContext = context;
}

void DLCControl::publish()
{
    // The flag is set only by a successful add, so a later call retries after a failure and does
    // nothing after a success. The size registered here is the one the marshal asks for when it
    // reads the value.
    if (!published)
        published = qevo::qeUIBoundDataRegistry().add(kItemsName, &items, sizeof(items)) == qevo::QE_OK;
}

// Reads the whole catalogue again on each call, so changes in the source show up after a tab
// switch or "repopulate".
void DLCControl::fill()
{
    ContentPackCatalogue catalogue;
    (readCatalogue != nullptr ? readCatalogue : &gameCatalogue)(catalogueContext, &catalogue);
    items.fill(catalogue, category);
    const qevo::QeUIBoundDataRef* ref = getBoundData();
    qevo::QeUIDataBinding* binding = ref != nullptr ? ref->binding : nullptr;
    // The items are already replaced at this point; without a resolved binding only the scrolling
    // is skipped.
    if (binding != nullptr && binding->isResolved() && binding->getMarshal() != nullptr) {
        // The selection has just returned to 0, so the scroll position left from the previous
        // category is dropped before the list follows the selection.
        binding->getMarshal()->setScrollOffset(*binding, getRowCount(), 0);
        followSelection();
    }
}

void DLCControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                             uint32_t sourceSignal)
{
    QeUIList::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate) {
        // Opening the screen starts on the track packs, whatever tab was shown before.
        category = ContentPackEntry::kTracks;
        fill();
        emitSignal(kCatTracks);
    } else if (pin.toPin == kNextCategory || pin.toPin == kPreviousCategory) {
        const bool next = pin.toPin == kNextCategory;
        // There are two tabs and no wrap, so each direction is valid from one category only. From
        // tracks (1), "nextCategory" matches and moves to accessories (2); a second "nextCategory"
        // finds 2 instead of 1 and gives "invalid_action" with the list unchanged.
        const int32_t from = next ? ContentPackEntry::kTracks : ContentPackEntry::kAccessories;
        if (category != from) {
            emitSignal(kInvalidAction);
            return;
        }
        category = next ? ContentPackEntry::kAccessories : ContentPackEntry::kTracks;
        // Filled before the signals, so a listener to the category or tab signal finds the new
        // entries in place.
        fill();
        emitSignal(next ? kCatAccessoryPacks : kCatTracks);
        emitSignal(next ? kTabRight : kTabLeft);
    } else if (pin.toPin == kRepopulate) {
        // Keeps the category, but fill() still moves the selection back to the first entry.
        fill();
    }
}

bool DLCControl::handleInput(const qevo::QeUIInputFrame& input)
{
    // The base list goes first, so the test below uses the selection as this frame's input left
    // it.
    const bool used = QeUIList::handleInput(input);
    const bool select = input.input != nullptr &&
                        (input.input->getActionState(qevo::QeUIMenuAction::select).flags & qevo::QeUIActionState::pressed) != 0;
    if (!select)
        return used;
    // An empty list has no entry at any index, so the press is silent there, yet it is still
    // reported as used.
    if (items.entryAt(items.getIndex()) != nullptr)
        emitSignal(kInvalidAction);
    return true;
}

qevo::QEerrno DLCControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<DLCControl>(module, blockCount);
}

// ---- DLCEnumerationWait

qevo::QEerrno findContentPackServices(ContentPackServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    ContentPackServices services;
    services.packs = game->findSystem<game::DLCSystem>();
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    services.data = manager != nullptr ? &manager->getData() : nullptr;
    const game::DatabasesSystem* databases = game->getDatabases();
    const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    // A snapshot taken at lookup, not a live count. Without a store it is 0, which makes
    // fillPlayableTracks() empty the list.
    services.trackCount = store != nullptr ? store->count(&game::TrackDatabaseEntry::typeInfo) : 0u;
    *out = services;
    return qevo::QE_OK;
}

void fillPlayableTracks(const ContentPackServices& services)
{
    if (services.data == nullptr)
        return;
    TrackIndexList& tracks = services.data->trackEntries;
    // Starting from 0 makes the call replace the list, so "populate_tracks" followed by the end of
    // a wait does not double it. A count of 3 gives the indices 0, 1, 2; tracks beyond kMaxTracks
    // are dropped.
    tracks.count = 0;
    for (uint32_t i = 0; i < services.trackCount && tracks.count < TrackIndexList::kMaxTracks; ++i)
        tracks.indices[tracks.count++] = int32_t(i);
}

const qevo::QeObjectTypeInfo DLCEnumerationWait::typeInfo("DLCEnumerationWait", "DLCEnumWait",
                                                          &qevo::QeUIControl::typeInfo);

const char* DLCEnumerationWait::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno DLCEnumerationWait::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findContentPackServices);
}

void DLCEnumerationWait::configure(const ContentPackServices& given)
{
    services = given;
    // Keeps update() idle until "activate" arrives; otherwise the first frame would already report
    // a result.
    setEnabled(false);
}

void DLCEnumerationWait::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                     uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate) {
        // Without a pack system the wait still ends, with "dlc_bad", rather than never.
        if (services.packs != nullptr)
            services.packs->requestScanAndMount();
        setEnabled(true);
    } else if (pin.toPin == kPopulateTracks) {
        fillPlayableTracks(services);
    }
}

void DLCEnumerationWait::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!isEffectivelyEnabled())
        return;
    // Still enabled on return, so the next frame asks again.
    if (services.packs != nullptr && services.packs->isBusy())
        return;
    // The null test comes first and shields hasError(). The result is taken only after the busy
    // test, when the scan and mount have ended.
    emitSignal(services.packs == nullptr || services.packs->hasError() ? kDlcBad : kDlcActive);
    // Runs after "dlc_bad" as well, so a failed pack does not leave the track list unfilled.
    fillPlayableTracks(services);
    // Ends the wait; without it the result signal would repeat every frame.
    setEnabled(false);
}

qevo::QEerrno DLCEnumerationWait::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<DLCEnumerationWait>(module, blockCount);
}

// ---- DLCMarketplaceRead

namespace {

// The platform stand-in lists the catalogue's records at once, so a read never stays running.
bool gameStartRead(void*)
{
    return true;
}

bool gameReadRunning(void*)
{
    return false;
}

// Reads the catalogue afresh and counts what fits, so the answer is at most kMaxEntries.
uint32_t gameEntryCount(void*)
{
    ContentPackCatalogue catalogue;
    readContentPackCatalogue(&catalogue);
    return catalogue.count;
}

} // namespace

qevo::QEerrno findMarketplaceServices(MarketplaceServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    MarketplaceServices services;
    services.packs = game->findSystem<game::DLCSystem>();
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    services.popups = manager != nullptr ? manager->getPopups() : nullptr;
    // Handed to the three hooks below, whose versions here ignore it; replacements passed to
    // configure() may rely on it.
    services.context = game;
    services.startRead = &gameStartRead;
    services.readRunning = &gameReadRunning;
    services.entryCount = &gameEntryCount;
    *out = services;
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo DLCMarketplaceRead::typeInfo("DLCMarketplaceRead", "DLCMkplRead",
                                                          &qevo::QeUIControl::typeInfo);

DLCMarketplaceRead::~DLCMarketplaceRead()
{
    // The popup lives in the manager and would otherwise outlast the control, leaving no one with
    // its handle.
    closePopup();
}

const char* DLCMarketplaceRead::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno DLCMarketplaceRead::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findMarketplaceServices);
}

void DLCMarketplaceRead::configure(const MarketplaceServices& given)
{
    services = given;
    setEnabled(false);
}

void DLCMarketplaceRead::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                     uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kActivate)
        return;
    // Without a pack system neither read nor popup starts, but the control is still enabled below,
    // so the next update ends the wait with "marketplace_error".
    if (services.packs != nullptr) {
        const bool running = services.readRunning != nullptr && services.readRunning(services.context);
        // A read already under way is left to finish; this activation simply waits for it.
        if (!running && services.startRead != nullptr)
            services.startRead(services.context);
        // A second "activate" during the wait keeps the popup already open. Opening another would
        // overwrite the only handle and leave the first one on screen.
        if (popup == 0 && services.popups != nullptr) {
            const PopupEntry* opened = services.popups->open(kPopupReadingMarketplace);
            popup = opened != nullptr ? opened->handle : 0;
        }
    }
    setEnabled(true);
}

void DLCMarketplaceRead::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!isEffectivelyEnabled())
        return;
    // Without packs or without the hook nothing can be running, so the wait ends at once.
    if (services.packs != nullptr && services.readRunning != nullptr && services.readRunning(services.context))
        return;
    // The popup goes before the result signal, so whatever a listener opens does not appear
    // together with it.
    closePopup();
    // A missing pack system or hook counts as 0 entries and so takes the error path, the same as
    // an empty catalogue.
    const uint32_t entries =
        services.packs != nullptr && services.entryCount != nullptr ? services.entryCount(services.context) : 0u;
    emitSignal(entries > 0 ? kMarketplaceRead : kMarketplaceError);
    setEnabled(false);
}

void DLCMarketplaceRead::closePopup()
{
    // Looked up by handle instead of a kept pointer, so a popup that is already gone is simply not
    // found. The handle is cleared in any case, which makes a second call, such as the
    // destructor's after update(), do nothing.
    if (popup != 0 && services.popups != nullptr)
        if (PopupEntry* shown = services.popups->findByHandle(popup))
            services.popups->close(shown);
    popup = 0;
}

qevo::QEerrno DLCMarketplaceRead::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<DLCMarketplaceRead>(module, blockCount);
}

// ---- DLCMarshal

const ContentPackEntry* DLCMarshal::rowEntry(qevo::QeUIDataBinding& binding) const
{
    const auto* items = static_cast<const ContentPackItems*>(binding.value(sizeof(ContentPackItems)));
    // Uses the row being asked about, not the selected index, so each row gets its own entry. A
    // row past the shown entries gives null, which the callers turn into empty text or a hidden
    // row.
    return items != nullptr ? items->entryAt(items->currentRow) : nullptr;
}

// A row without an entry gets empty text, which clears what it showed before. Fields other than
// these two leave the string as it was.
void DLCMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const ContentPackEntry* entry = rowEntry(binding);
    if (field == kTitle)
        out.assign(entry != nullptr ? entry->title : "");
    else if (field == kDescription)
        out.assign(entry != nullptr ? entry->description : "");
}

void DLCMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const ContentPackEntry* entry = rowEntry(binding);
    // Answered without looking at the entry, whereas the icon needs one with a known category; in
    // other cases the output keeps the caller's value.
    if (field == kPurchased)
        *out = qeUIHashName("DLC.owned");
    else if (field == kIcon && entry != nullptr && entry->category == ContentPackEntry::kTracks)
        *out = qeUIHashName("DLC.track");
    else if (field == kIcon && entry != nullptr && entry->category == ContentPackEntry::kAccessories)
        *out = qeUIHashName("DLC.trio");
}

void DLCMarshal::adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible)
{
    // With two entries, rows 0 and 1 are visible and row 2 is hidden. Other fields keep the
    // visibility they came with.
    if (field == kRow)
        *visible = rowEntry(binding) != nullptr;
}

qevo::QEerrno DLCMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<DLCMarshal>(module, kName, made);
}

} // namespace ui
