// The statistics screen's control, rows and marshal. Texts are written into a caller's buffer
// and copied into the UI string once.
#include "ui/controls/StatsControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/low_level/locale/QeLocaleFormat.h"
#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_event_structure/StatsTable.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/StatsManagerModule.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>
#include <cstring>

namespace ui {

using game::StatsListContent;
using game::StatsRowDescriptor;
using qevo::qeUIHashName;

namespace {

// The names are hashed at compile time because pins, signals and fields reach this code as 32-bit
// hashes; the handlers below compare integers and never see the strings.
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kNext = qeUIHashName("next");
constexpr uint32_t kPrevious = qeUIHashName("previous");
constexpr uint32_t kRefresh = qeUIHashName("refresh");
constexpr uint32_t kTabLeft = qeUIHashName("tab_left");
constexpr uint32_t kTabRight = qeUIHashName("tab_right");
constexpr uint32_t kInvalidAction = qeUIHashName("invalid_action");
constexpr uint32_t kResetHighlight = qeUIHashName("reset_highlight");
constexpr uint32_t kInitialise = qeUIHashName("initialise");
constexpr uint32_t kHighlightEnabled = qeUIHashName("highlight_enabled");
constexpr uint32_t kHighlightDisabled = qeUIHashName("highlight_disabled");
constexpr uint32_t kUnhighlightEnabled = qeUIHashName("unhighlight_enabled");
constexpr uint32_t kUnhighlightDisabled = qeUIHashName("unhighlight_disabled");
constexpr uint32_t kTitle = qeUIHashName("title");
constexpr uint32_t kValue = qeUIHashName("value");
constexpr uint32_t kIcon = qeUIHashName("icon");
constexpr uint32_t kTextBytes = 256;
constexpr uint32_t kCellBytes = 33; // 32 characters and the end
// The unlock group that holds the trios in a profile's unlockables; statsRowEnabled asks for it
// together with the trio's own index.
constexpr uint32_t kTrioUnlock = 4;
constexpr const char* kBadges = "unlocks.unlockables.Badge";

// ---- the game's side

bool gameBuild(void* context, StatsListContent* content)
{
    // The context is the game module that findStatsScreenServices stored beside this hook. The
    // cast is unchecked, so hook and context must be replaced together.
    auto* game = static_cast<game::GameModule*>(context);
    const game::StatsManagerModule* stats = game->findSystem<game::StatsManagerModule>();
    // A game that does not list the statistics manager among its systems may still have the global
    // instance. The build fails when both are missing, and the content then keeps what it held.
    if (stats == nullptr)
        stats = game::StatsManagerModule::instance();
    if (stats == nullptr)
        return false;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    const game::IxonetManager* online = game->findSystem<game::IxonetManager>();
    game::GameValueCollection trios("trios", "TrioDefinition");
    // The UI manager and the online manager may be absent: the content is then built without a
    // player, or as not logged in. The trio count is clamped first, because a negative count cast
    // to unsigned would become a huge one.
    content->build(*stats, manager != nullptr ? manager->getExclusivePlayer() : nullptr,
                   online != nullptr && online->isLoggedIn(), uint32_t(trios.getCount() > 0 ? trios.getCount() : 0));
    return true;
}

// The context is unused: the owner is looked up at each call, so the hook holds no pointer that
// could outlive it. Null tells the caller to write its own fallback.
const char* ownerLocalise(void*, const char* key)
{
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

// Writes the translated text, else the key in angle brackets so that a missing translation shows
// on screen, else nothing. Without a text, "lng_count" gives "<lng_count>", while a null or empty
// key gives an empty string. `out` is terminated in each case.
void localised(const StatsScreenServices& services, const char* key, char* out, uint32_t capacity)
{
    const char* text = key != nullptr && services.localise != nullptr ? services.localise(services.context, key) : nullptr;
    if (text != nullptr)
        std::snprintf(out, capacity, "%s", text);
    else if (key != nullptr && key[0] != '\0')
        std::snprintf(out, capacity, "<%s>", key);
    else
        out[0] = '\0';
}

// `text` with each `token` replaced by `value`, cut to fit.
void replaceToken(char* text, uint32_t capacity, const char* token, const char* value)
{
    // The result is built apart because `text` is both the source and the destination. The token
    // must not be empty: an empty one matches everywhere and would not move `in` forward.
    char out[kTextBytes];
    uint32_t at = 0;
    const size_t length = std::strlen(token);
    for (const char* in = text; *in != '\0' && at + 1 < sizeof(out);) {
        if (std::strncmp(in, token, length) == 0) {
            // The inserted value is not scanned again, so a value that contains the token cannot
            // expand without end. Both copies stop at 255 characters to leave room for the
            // terminator.
            for (const char* v = value; *v != '\0' && at + 1 < sizeof(out); ++v)
                out[at++] = *v;
            in += length;
        } else {
            out[at++] = *in++;
        }
    }
    out[at] = '\0';
    std::snprintf(text, capacity, "%s", out);
}

// Answers null for an index outside the collection and for a record without the field, so callers
// may pass a list row or an index from the unlock system unchecked and test the result instead.
const char* recordText(const char* collection, const char* type, int32_t index, const char* field)
{
    game::GameValueCollection records(collection, type);
    if (index < 0 || index >= records.getCount())
        return nullptr;
    const game::GameValue* value = records.getRecord(index).findValue(field);
    return value != nullptr ? value->asText() : nullptr;
}

// The statistics table a descriptor names: the tables follow their category headers in order.
const game::StatsTable* tableOfRow(const StatsListContent& content, uint32_t row)
{
    // Counts the headers of row 0 up to and including `row`. With the rows header, line, line,
    // header, line, place 2 gives table 0 and place 4 gives table 1. Starting at -1 makes a line
    // before the first header belong to no table.
    int32_t table = -1;
    for (uint32_t i = 0; i <= row && i < content.rowCount; ++i) {
        const uint32_t d = content.rows[i];
        if (StatsRowDescriptor::isHeader(d) && StatsRowDescriptor::row(d) == 0)
            ++table;
    }
    return table >= 0 && uint32_t(table) < content.tableCount ? content.tables[table] : nullptr;
}

// Adapts the services' localise hook to the locale formatter, which passes the key first and the
// context last. The context here is the whole services struct, not the hook's own context.
const char* lookUp(const char* key, void* context)
{
    const auto* services = static_cast<const StatsScreenServices*>(context);
    return services->localise != nullptr ? services->localise(services->context, key) : nullptr;
}

void tableText(const StatsScreenServices& services, const StatsListContent& content, uint32_t row, uint32_t field,
               char* out, uint32_t capacity)
{
    // `row` must be below the content's row count; statsRowText checks that before it calls.
    const uint32_t d = content.rows[row];
    const game::StatsTable* table = tableOfRow(content, row);
    out[0] = '\0';
    if (table == nullptr)
        return;
    const bool header = StatsRowDescriptor::isHeader(d);
    const uint32_t tableRow = StatsRowDescriptor::row(d), column = StatsRowDescriptor::column(d);
    // A table with two or more columns lists its columns as lines of their own under a row header.
    // A table with a single column lists its rows directly, so a line is then named after its row.
    const bool subRow = !header && table->getColumnCount() >= 2;
    char text[kTextBytes];
    if (field == kTitle) {
        // Row 0's header carries the table's title. A header of a later row falls through to the
        // last branch and shows that row's name, since a header is never a sub-row.
        if (header && tableRow == 0) {
            localised(services, table->getDefinition().title, text, sizeof(text));
            std::snprintf(out, capacity, "{s:stats_title_left}%s{s:list_text_mixed}", text);
        } else if (subRow) {
            localised(services, table->getColumnName(column), text, sizeof(text));
            std::snprintf(out, capacity, "{s:stats_sub_left}%s", text);
        } else {
            char name[kCellBytes];
            std::snprintf(name, sizeof(name), "%s", table->getRowName(tableRow));
            localised(services, name, text, sizeof(text));
            std::snprintf(out, capacity, "{s:stats_text_left}%s", text);
        }
        return;
    }
    // Headers have a title but no value; `out` was already emptied above.
    if (header)
        return;
    // The number format belongs to the column when the lines are columns, and to the row when the
    // lines are rows, matching the choice made for the title.
    const uint32_t format = subRow ? table->getColumnFormat(column) : table->getRowDefinition(tableRow).format;
    // The lookup takes a mutable context, hence the cast; lookUp turns it back to const and
    // changes nothing.
    const qevo::QeTextLookup texts{&lookUp, const_cast<StatsScreenServices*>(&services)};
    char cell[kCellBytes];
    qevo::qeLocaleFormatValue(texts, table->getCell(tableRow, column), "%.0f", cell, sizeof(cell), int32_t(format),
                              qevo::QE_DISTANCE_AUTO);
    std::snprintf(out, capacity, "%s", cell);
}

void badgeText(const StatsScreenServices& services, const StatsListContent& content, uint32_t row, uint32_t field,
               char* out, uint32_t capacity)
{
    // On the badge tab the list row is itself the index into the badge collection. A row past its
    // end finds no name and leaves the text empty.
    const char* name = recordText(kBadges, "Badge", int32_t(row), "name");
    out[0] = '\0';
    if (name == nullptr)
        return;
    char text[kTextBytes];
    char key[96];
    if (field == kTitle) {
        // The player was checked by statsRowText. A profile without unlockables shows a count of 0
        // rather than no title.
        const game::UnlockablesProfileComponent* unlockables = content.player->getUnlockables();
        const uint32_t earned =
            unlockables != nullptr ? unlockables->valueOf(game::UnlockablesProfileComponent::kBadges, row) : 0u;
        char count[kTextBytes];
        localised(services, "lng_count", count, sizeof(count));
        char number[16];
        std::snprintf(number, sizeof(number), "%d", int(earned));
        // The count text is a template: with 3 earned, a text of "x[value]" becomes "x3", which
        // then follows the badge's name after a space.
        replaceToken(count, sizeof(count), "[value]", number);
        localised(services, name, text, sizeof(text));
        std::snprintf(out, capacity, "%s %s", text, count);
        return;
    }
    std::snprintf(key, sizeof(key), "%s_desc", name);
    localised(services, key, out, capacity);
}

void trioText(const StatsScreenServices& services, const StatsListContent& content, uint32_t row, uint32_t field,
              char* out, uint32_t capacity)
{
    out[0] = '\0';
    if (row >= content.trioCount)
        return;
    // The list place is not the trio's index: the content maps one to the other, and the
    // definition is looked up by the mapped index.
    const int32_t trio = content.trios[row];
    const char* name = recordText("trios", "TrioDefinition", trio, "name");
    if (name == nullptr)
        return;
    if (field == kTitle) {
        localised(services, name, out, capacity);
        return;
    }
    char key[96];
    // An unlocked trio shows its description, a locked one what the player must do to get it.
    if (statsRowEnabled(content, row)) {
        std::snprintf(key, sizeof(key), "%s_desc", name);
        localised(services, key, out, capacity);
        return;
    }
    int32_t trophies = 0, level = 0, championship = -1;
    if (services.unlocks == nullptr ||
        !services.unlocks->getTrioUnlockFields(content.player, uint32_t(trio), &trophies, &level, &championship))
        return;
    // A negative championship means that any trophies count. 3 trophies give the plural text with
    // "3" for "[count]", 1 gives the singular text, and a negative number is written as 0.
    if (championship < 0) {
        localised(services, trophies > 1 ? "lng_champselect_preset_requirement" : "lng_champselect_preset_requirement_singular",
                  out, capacity);
        char number[16];
        std::snprintf(number, sizeof(number), "%u", unsigned(trophies > 0 ? trophies : 0));
        replaceToken(out, capacity, "[count]", number);
        return;
    }
    localised(services, "lng_champselect_preset_requirement_specific", out, capacity);
    char text[kTextBytes];
    const char* champ = recordText("career.Championships", "Championship", championship, "name");
    // `text` serves both tokens in turn, so the championship's name must be put in place before
    // the second lookup overwrites it.
    localised(services, champ != nullptr ? champ : "", text, sizeof(text));
    replaceToken(out, capacity, "[champ]", text);
    localised(services, "lng_of_gold", text, sizeof(text));
    replaceToken(out, capacity, "[type]", text);
}

// The size and type must match the block StatsControl publishes. Null means that nothing usable is
// bound, and callers check for it.
const StatsListContent* contentOf(qevo::QeUIDataBinding& binding)
{
    return static_cast<const StatsListContent*>(binding.value(sizeof(StatsListContent)));
}

} // namespace

// The services are gathered in a local and copied at the end, so `out` is untouched on failure.
// The unlock system may be null; trioText then leaves a locked trio's requirement empty.
qevo::QEerrno findStatsScreenServices(StatsScreenServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    StatsScreenServices services;
    services.context = game;
    services.build = &gameBuild;
    services.unlocks = game->findSystem<game::UnlockSystem>();
    services.localise = &ownerLocalise;
    *out = services;
    return qevo::QE_OK;
}

bool statsRowEnabled(const StatsListContent& content, uint32_t place)
{
    if (content.tab != game::kStatsTabTrios)
        return true;
    if (content.player == nullptr || place >= content.trioCount)
        return false;
    const game::UnlockablesProfileComponent* unlockables = content.player->getUnlockables();
    // Asks by the trio's index, not by its place: if place 2 holds trio 5, the profile is asked
    // for 5. A player without unlockables counts as having the trio locked.
    return unlockables != nullptr && unlockables->contains(kTrioUnlock, uint32_t(content.trios[place]));
}

bool statsRowText(const StatsScreenServices& services, const StatsListContent& content, uint32_t row, uint32_t field,
                  char* out, uint32_t capacity)
{
    if (field != kTitle && field != kValue)
        return false;
    // From here on the field is known, so the answer is true and `out` is terminated even when
    // there is nothing to show.
    out[0] = '\0';
    if (content.player == nullptr)
        return true;
    // The table tab is the one whose row is checked here, because tableText indexes the rows
    // directly; the badge and trio texts check their own.
    if (content.tab == game::kStatsTabTables && row < content.rowCount)
        tableText(services, content, row, field, out, capacity);
    else if (content.tab == game::kStatsTabBadges)
        badgeText(services, content, row, field, out, capacity);
    else if (content.tab == game::kStatsTabTrios)
        trioText(services, content, row, field, out, capacity);
    return true;
}

// ---- StatsControl

const qevo::QeObjectTypeInfo StatsControl::typeInfo("StatsControl", "StatsControl", &qevo::QeUINodeBase::typeInfo);

// The registry holds the address of `content`, so the block must go before the member does. An
// instance whose publishing failed leaves the name alone, as it may belong to another one.
StatsControl::~StatsControl()
{
    if (published)
        qevo::qeUIBoundDataRegistry().remove(kBlockName);
}

qevo::QEerrno StatsControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    StatsScreenServices found;
    if (owner == nullptr || findStatsScreenServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    return qevo::QE_OK;
}

void StatsControl::configure(const StatsScreenServices& given)
{
    services = given;
    // The content is filled before it is published, so a reader does not find an unbuilt block.
    // Configuring again refills it at the same address, which is why one registration is enough; a
    // failed one is tried again on the next call.
    rebuild();
    if (!published)
        published = qevo::qeUIBoundDataRegistry().add(kBlockName, &content, sizeof(content)) == qevo::QE_OK;
}

// Refills the published block in place. The hook's answer is ignored, so after a failed build the
// screen goes on showing the earlier content.
void StatsControl::rebuild()
{
    if (services.build != nullptr)
        services.build(services.context, &content);
}

void StatsControl::highlightTab()
{
    char signal[16];
    // The signal's name depends on the tab, so it is hashed at run time: tab 1 sends
    // "highlight_1".
    std::snprintf(signal, sizeof(signal), "highlight_%i", int(content.tab));
    emitSignal(qeUIHashName(signal));
}

void StatsControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                               uint32_t sourceSignal)
{
    QeUINodeBase::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate) {
        content.activate();
        highlightTab();
    } else if (pin.toPin == kNext || pin.toPin == kPrevious) {
        const bool next = pin.toPin == kNext;
        // The content decides whether there is a tab to move to. A refused move sends
        // "invalid_action" and nothing else; a successful one sends the new tab's highlight first
        // and then the direction.
        if (!(next ? content.next() : content.previous())) {
            emitSignal(kInvalidAction);
            return;
        }
        highlightTab();
        emitSignal(next ? kTabRight : kTabLeft);
    } else if (pin.toPin == kRefresh) {
        // Refreshing changes the data without sending a signal from here.
        rebuild();
    }
}

// ---- StatsListRow

const qevo::QeObjectTypeInfo StatsListRow::typeInfo("StatsListRow", "StatsListRow", &qevo::QeUIListRow::typeInfo);

bool StatsListRow::enabledRow()
{
    // Content given by setContent comes first; otherwise the parent's binding is read at each
    // call, so the answer follows the published block.
    const StatsListContent* shown = content;
    if (shown == nullptr) {
        const qevo::QeUIBoundDataRef* ref = getParent() != nullptr ? getParent()->getBoundData() : nullptr;
        shown = ref != nullptr && ref->binding != nullptr ? contentOf(*ref->binding) : nullptr;
    }
    // Without content or a row index the row counts as enabled, so one that is not bound yet does
    // not look locked.
    return shown == nullptr || rowIndex < 0 || statsRowEnabled(*shown, uint32_t(rowIndex));
}

void StatsListRow::setHighlighted(bool on)
{
    QeUIListRow::setHighlighted(on);
    const bool enabledItem = enabledRow();
    emitSignal(on ? (enabledItem ? kHighlightEnabled : kHighlightDisabled)
                  : (enabledItem ? kUnhighlightEnabled : kUnhighlightDisabled));
}

void StatsListRow::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                               uint32_t sourceSignal)
{
    QeUIListRow::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kResetHighlight)
        return;
    // The reset signal goes first and the highlight is played on top of it; in the other order a
    // focused row would end up in its resting look.
    emitSignal(enabledRow() ? kInitialise : kUnhighlightDisabled);
    if (isFocused())
        setHighlighted(true);
}

// ---- StatsMarshal

qevo::QEerrno StatsMarshal::configure(const qevo::QeUIPropertySet&)
{
    StatsScreenServices found;
    if (findStatsScreenServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

uint32_t StatsMarshal::getItemCount(qevo::QeUIDataBinding& binding)
{
    const StatsListContent* content = contentOf(binding);
    game::GameValueCollection badges(kBadges, "Badge");
    // The content does not hold the number of badges, so it is counted here and passed in whatever
    // the tab is; a negative count becomes 0.
    return content != nullptr ? content->rowCountOfTab(uint32_t(badges.getCount() > 0 ? badges.getCount() : 0)) : 0u;
}

void StatsMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const StatsListContent* content = contentOf(binding);
    // `out` keeps its former text when no content is bound, no row is current or the field is
    // neither title nor value.
    char text[kTextBytes];
    if (content != nullptr && getCurrentRow() >= 0 &&
        statsRowText(services, *content, uint32_t(getCurrentRow()), field, text, sizeof(text)))
        out.assign(text);
}

void StatsMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const StatsListContent* content = contentOf(binding);
    if (content == nullptr || field != kIcon || content->tab != game::kStatsTabBadges || getCurrentRow() < 0)
        return;
    const char* image = recordText(kBadges, "Badge", getCurrentRow(), "image");
    char name[96];
    // A badge whose image is "gold" gives the hash of "AwardBadge.gold". Without an image the hash
    // of the bare prefix is written, whereas the early return above leaves `out` unchanged.
    std::snprintf(name, sizeof(name), "AwardBadge.%s", image != nullptr ? image : "");
    *out = qeUIHashName(name);
}

qevo::QEerrno StatsMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<StatsMarshal>(module, kName, made);
}

} // namespace ui
