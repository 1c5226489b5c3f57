// The event card control and the event marshals. Texts are written into a caller's buffer and
// copied into the UI string once.
#include "ui/controls/EventControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/QeObjectTypeInfo.h"
#include "databases/CustomChampionship.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "databases/TrackDatabaseEntry.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>
#include <cstring>

namespace ui {

using game::EventCard;
using qevo::qeUIHashName;

namespace {

constexpr uint32_t kActivate = qeUIHashName("activate");
// Size of the text scratch buffers below, terminator included, so a text built in one holds at
// most 255 characters.
constexpr uint32_t kTextBytes = 256;
// A name's position here is its index into the card's texts, so the order must follow EventCard's
// fields. The three icon names come last because the card marshal splits texts from images at
// kMod1Icon.
constexpr const char* kCardFields[EventCard::kFieldCount] = {
    "race_mode",   "race_mode_desc", "lap_count",  "options_title", "cc_class",   "damage_options",
    "powerups_type", "mod_1_title",  "mod_2_title", "mod_3_title",  "mod_1_desc", "mod_2_desc",
    "mod_3_desc",  "mod_1_icon",     "mod_2_icon", "mod_3_icon",
};
constexpr uint32_t kDevName = qeUIHashName("dev_name");
constexpr uint32_t kNameField = qeUIHashName("name");
// Shared by two marshals: the event list answers it both as a text and as an image, EventMarshal
// as a text only.
constexpr uint32_t kRaceMode = qeUIHashName("race_mode");
constexpr uint32_t kEventIndex = qeUIHashName("event_index");
constexpr uint32_t kLocationFlagSmall = qeUIHashName("location_flag_small");
constexpr uint32_t kPill = qeUIHashName("pill");
constexpr uint32_t kChampName = qeUIHashName("champ_name");
constexpr uint32_t kTrackName = qeUIHashName("track_name");
constexpr uint32_t kPauseRestart = qeUIHashName("pause_restart");
constexpr uint32_t kPauseFinish = qeUIHashName("pause_finish");
constexpr uint32_t kUnlocksRestart = qeUIHashName("unlocks_restart");
constexpr uint32_t kTrackLogo = qeUIHashName("track_logo");
constexpr uint32_t kChampLogo = qeUIHashName("champ_logo");

// Finds the card index of a hashed field name, or -1. The result is signed so that callers can
// tell an unknown field from index 0, and they compare it with the enum values cast to the same
// type.
int32_t cardField(uint32_t field)
{
    for (uint32_t i = 0; i < EventCard::kFieldCount; ++i)
        if (qeUIHashName(kCardFields[i]) == field)
            return int32_t(i);
    return -1;
}

// `text` with each `token` replaced by `value`, cut to fit.
void replaceToken(char* text, uint32_t capacity, const char* token, const char* value)
{
    // The result is built apart from the input because a value longer than its token would
    // otherwise overwrite text not yet read.
    char out[kTextBytes];
    uint32_t at = 0;
    const size_t length = std::strlen(token);
    // One byte stays reserved for the terminator. Token must not be empty, since a match advances
    // the input by the token's length.
    for (const char* in = text; *in != '\0' && at + 1 < sizeof(out);) {
        if (std::strncmp(in, token, length) == 0) {
            // The inserted value is not scanned again, so a token inside it would stay as it is. A
            // value that does not fit is cut partway.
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

// ---- the game's side

game::EventStructureMode* currentMode(void* context)
{
    // The context is the GameModule that findEventScreenServices stored. The other game hooks cast
    // it back in the same way, so these functions must be paired with that context.
    const game::GameEventStructureFacade* events = static_cast<game::GameModule*>(context)->getEventStructure();
    return events != nullptr ? events->getCurrentMode() : nullptr;
}

bool gameFacts(void* context, EventScreenFacts* out)
{
    const game::GameEventStructureFacade* events = static_cast<game::GameModule*>(context)->getEventStructure();
    game::EventStructureMode* mode = currentMode(context);
    const game::RaceEventSettings* event = mode != nullptr ? mode->getCurrentEvent() : nullptr;
    // Past this test the facade is known to exist, because currentMode gives no mode without one.
    // That is why events is used below without a check of its own.
    if (event == nullptr)
        return false;
    const game::CustomChampionship* championship = mode->getCurrentChampionship();
    EventScreenFacts facts;
    facts.event = event;
    // An event outside a championship counts as a list of one at index 0, which matches the single
    // index gameEventAt accepts in that case.
    facts.eventCount = championship != nullptr ? championship->getEventCount() : 1u;
    facts.currentEvent = championship != nullptr ? championship->getCurrentIndex() : 0u;
    facts.onlinePublic = events->getCurrentEventId().equals("online_public");
    facts.kartClass = events->currentKartClass;
    *out = facts;
    return true;
}

const game::RaceEventSettings* gameEventAt(void* context, uint32_t index)
{
    game::EventStructureMode* mode = currentMode(context);
    const game::CustomChampionship* championship = mode != nullptr ? mode->getCurrentChampionship() : nullptr;
    if (championship != nullptr)
        return championship->getEvent(index);
    // Without a championship index 0 is the current event and any other index gives null.
    return mode != nullptr && index == 0 ? mode->getCurrentEvent() : nullptr;
}

const game::TrackDatabaseEntry* gameTrackOf(void* context, const game::RaceEventSettings& event)
{
    const game::DatabasesSystem* databases = static_cast<game::GameModule*>(context)->getDatabases();
    const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    // A missing database system, a missing store and a track the store does not know all end as a
    // negative index, and so as a null track.
    const int index = store != nullptr ? store->indexOfEventTrack(event) : -1;
    // The cast relies on the type info passed to getAt, so the two types must be changed together.
    return index >= 0 ? static_cast<const game::TrackDatabaseEntry*>(
                            store->getAt(&game::TrackDatabaseEntry::typeInfo, uint32_t(index)))
                      : nullptr;
}

const char* ownerLocalise(void*, const char* key)
{
    // The context is ignored, as the text comes from the UI owner. With no owner this gives null,
    // which eventNumberTitle turns into the bracketed key.
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

bool readFacts(const EventScreenServices& services, EventScreenFacts* out)
{
    // A missing hook and a hook that reports no event look the same to callers. Either way the
    // facts must not be used.
    return services.facts != nullptr && services.facts(services.context, out);
}

// The card's texts through the services: "<key>" for a key without text, as the card wants.
const char* cardText(void* context, const char* key)
{
    // Here the context is the services struct that fill passes in, not the game module. The game's
    // own context is taken out of it and handed on to the hook.
    const auto* services = static_cast<const EventScreenServices*>(context);
    return services->localise != nullptr ? services->localise(services->context, key) : nullptr;
}

void cardTitle(void* context, uint32_t current, uint32_t total, char* out, uint32_t size)
{
    eventNumberTitle(*static_cast<const EventScreenServices*>(context), current, total, out, size);
}

const char* locationOf(const game::TrackDatabaseEntry* track)
{
    // An empty id still lets callers format an image name, which then ends right after its dot.
    return track != nullptr ? track->getOverrideId() : "";
}

} // namespace

qevo::QEerrno findEventScreenServices(EventScreenServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Gathered in a local and copied out at the end, so a failed call leaves the caller's services
    // as they were.
    EventScreenServices services;
    // A plain pointer that the game hooks dereference on later calls, so the services hold good
    // only while the module exists.
    services.context = game;
    services.facts = &gameFacts;
    services.eventAt = &gameEventAt;
    services.trackOf = &gameTrackOf;
    services.localise = &ownerLocalise;
    *out = services;
    return qevo::QE_OK;
}

void eventNumberTitle(const EventScreenServices& services, uint32_t current, uint32_t total, char* out,
                      uint32_t capacity)
{
    static constexpr const char* kKey = "lng_champselect_eventnumber";
    const char* text = services.localise != nullptr ? services.localise(services.context, kKey) : nullptr;
    // The bracketed key contains neither token, so the two replacements below pass it through
    // unchanged.
    if (text != nullptr)
        std::snprintf(out, capacity, "%s", text);
    else
        std::snprintf(out, capacity, "<%s>", kKey);
    // Sixteen bytes hold any 32-bit integer, whose longest form is eleven characters with its
    // sign.
    char number[16];
    std::snprintf(number, sizeof(number), "%i", int(current));
    // Current is printed as given, with no one added. For current 2, total 4 and the text
    // "[cur]/[total]", this step gives "2/[total]" and the next gives "2/4".
    replaceToken(out, capacity, "[cur]", number);
    std::snprintf(number, sizeof(number), "%i", int(total));
    replaceToken(out, capacity, "[total]", number);
}

// ---- UIEventCardControl

const qevo::QeObjectTypeInfo UIEventCardControl::typeInfo("UIEventCardControl", "UIEventCardControl",
                                                          &qevo::QeUIControl::typeInfo);

UIEventCardControl::~UIEventCardControl()
{
    // The registry was given the address of a member, so the entry must go before the control
    // does. A control whose add was refused skips this and does not remove an entry under the same
    // name that it never made.
    if (published)
        qevo::qeUIBoundDataRegistry().remove(kCardName);
}

qevo::QEerrno UIEventCardControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    // The base reads its properties first, and its error is passed on before the game is looked
    // up.
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    EventScreenServices found;
    // Without an owner or a game module the read fails before configure runs, so no card is
    // published by this call.
    if (owner == nullptr || findEventScreenServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    return qevo::QE_OK;
}

void UIEventCardControl::configure(const EventScreenServices& given)
{
    services = given;
    // Reset on each call, so texts filled through earlier services do not linger.
    card = game::EventCard();
    // A repeated call must not add the name twice. If an earlier add failed, the flag is still
    // false and this call tries again.
    if (!published)
        published = qevo::qeUIBoundDataRegistry().add(kCardName, &card, sizeof(card)) == qevo::QE_OK;
}

void UIEventCardControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                     uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // The base sees each link event first. Of the pins, this class itself reacts to activate
    // alone, so the card's contents change only on that pin or in configure.
    if (pin.toPin == kActivate)
        fill();
}

void UIEventCardControl::fill()
{
    EventScreenFacts facts;
    // With no current event the card keeps what it last held and no signal is sent.
    if (!readFacts(services, &facts) || facts.event == nullptr)
        return;
    game::EventCardSources sources;
    sources.text = &cardText;
    // Both callbacks cast this back to EventScreenServices, so it must point at the services
    // struct and not at the context inside it.
    sources.context = &services;
    sources.kartClass = facts.kartClass;
    sources.onlinePublic = facts.onlinePublic;
    sources.eventCount = facts.eventCount;
    sources.currentEvent = facts.currentEvent;
    sources.eventNumberTitle = &cardTitle;
    const char* signal = game::fillEventCard(*facts.event, sources, card);
    // Emitted after the card has been filled, so a listener that reads it in response finds the
    // new contents. A null name means there is nothing to signal.
    if (signal != nullptr)
        emitSignal(qeUIHashName(signal));
}

// ---- UIEventCardMarshal

static const EventCard* cardOf(qevo::QeUIDataBinding& binding)
{
    // Can be null, so each caller tests the card before using it.
    return static_cast<const EventCard*>(binding.value(sizeof(EventCard)));
}

void UIEventCardMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const EventCard* card = cardOf(binding);
    const int32_t at = cardField(field);
    // Icon entries are left out because their texts are image names, which getObject serves. For
    // an icon or unknown field the output stays untouched.
    if (card != nullptr && at >= 0 && at < int32_t(EventCard::kMod1Icon))
        out.assign(card->texts[at]);
}

void UIEventCardMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const EventCard* card = cardOf(binding);
    const int32_t at = cardField(field);
    // The icon entry holds a name, and the image is identified by that name's hash.
    if (card != nullptr && at >= int32_t(EventCard::kMod1Icon))
        *out = qeUIHashName(card->texts[at]);
}

void UIEventCardMarshal::adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible)
{
    const EventCard* card = cardOf(binding);
    const int32_t at = cardField(field);
    // Icons fill from the first one up: mod_2_icon has offset 1, so it shows with two modifiers
    // and is hidden with one. Other fields keep the visibility they came with.
    if (card != nullptr && at >= int32_t(EventCard::kMod1Icon))
        *visible = card->modifierCount > uint32_t(at - EventCard::kMod1Icon);
}

qevo::QEerrno UIEventCardMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIEventCardMarshal>(module, kName, made);
}

// ---- UIMarshalEventList

qevo::QEerrno UIMarshalEventList::configure(const qevo::QeUIPropertySet&)
{
    EventScreenServices found;
    if (findEventScreenServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

uint32_t UIMarshalEventList::getItemCount(qevo::QeUIDataBinding&)
{
    EventScreenFacts facts;
    // No event gives an empty list, which also makes rowEvent refuse every row.
    return readFacts(services, &facts) ? facts.eventCount : 0u;
}

const game::RaceEventSettings* UIMarshalEventList::rowEvent(qevo::QeUIDataBinding& binding)
{
    const int32_t row = getCurrentRow();
    // The row is tested against the count as it is now, so a row left over from a longer list
    // gives null instead of reaching the hook.
    if (row < 0 || uint32_t(row) >= getItemCount(binding) || services.eventAt == nullptr)
        return nullptr;
    return services.eventAt(services.context, uint32_t(row));
}

void UIMarshalEventList::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // Cleared first, so rows without an event and unknown fields show nothing instead of an
    // earlier row's text.
    out.assign("");
    const game::RaceEventSettings* event = rowEvent(binding);
    if (event == nullptr)
        return;
    char text[kTextBytes];
    if (field == kDevName) {
        out.assign(event->getTrackName());
    } else if (field == kNameField) {
        // This name comes from the track's database record, while dev_name is taken from the event
        // itself. An event whose track has no record shows an empty name.
        const game::TrackDatabaseEntry* track =
            services.trackOf != nullptr ? services.trackOf(services.context, *event) : nullptr;
        out.assign(track != nullptr ? track->getTrackName() : "");
    } else if (field == kRaceMode) {
        out.assign(game::raceModeName(uint32_t(event->getRaceMode())));
    } else if (field == kEventIndex) {
        // Rows count from zero and the display from one, so row 0 reads "1".
        std::snprintf(text, sizeof(text), "%u", unsigned(getCurrentRow() + 1));
        out.assign(text);
    }
}

void UIMarshalEventList::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const game::RaceEventSettings* event = rowEvent(binding);
    // An empty row or another field leaves the output as the caller set it.
    if (event == nullptr || (field != kRaceMode && field != kLocationFlagSmall))
        return;
    char name[96];
    if (field == kRaceMode) {
        // The mode name picks the image within the race_modes group. The hash is taken over the
        // whole joined string, so prefix and dot must match the image's name exactly.
        std::snprintf(name, sizeof(name), "race_modes.%s", game::raceModeName(uint32_t(event->getRaceMode())));
    } else {
        const game::TrackDatabaseEntry* track =
            services.trackOf != nullptr ? services.trackOf(services.context, *event) : nullptr;
        std::snprintf(name, sizeof(name), "LocationFlagSmall.%s", locationOf(track));
    }
    *out = qeUIHashName(name);
}

void UIMarshalEventList::adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible)
{
    // These are the two fields getObject has images for. Hiding them on rows without an event
    // keeps an unset image from being drawn.
    if (field == kRaceMode || field == kLocationFlagSmall)
        *visible = rowEvent(binding) != nullptr;
}

void UIMarshalEventList::adjustEnabled(qevo::QeUIDataBinding& binding, uint32_t field, bool* enabled)
{
    // Rows past the last event keep their pill but have it disabled.
    if (field == kPill)
        *enabled = rowEvent(binding) != nullptr;
}

qevo::QEerrno UIMarshalEventList::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalEventList>(module, kName, made);
}

// ---- EventMarshal

qevo::QEerrno EventMarshal::configure(const qevo::QeUIPropertySet&)
{
    EventScreenServices found;
    if (findEventScreenServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Replaced only after the lookup succeeds, so a failed configure keeps the earlier services.
    services = found;
    return qevo::QE_OK;
}

void EventMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding&, uint32_t field)
{
    out.assign("");
    EventScreenFacts facts;
    if (!readFacts(services, &facts) || facts.event == nullptr)
        return;
    // Time trials have their own wording for restart and quit, and just those two fields depend on
    // this.
    const bool timeTrial = facts.event->getRaceMode() == game::kRaceModeTimeTrial;
    // The lng_ keys here and below are assigned as keys, since this marshal does not call the
    // localise hook.
    if (field == kChampName)
        out.assign(facts.structureName != nullptr ? facts.structureName : "lng_champselect_create_customevent_title");
    else if (field == kTrackName)
        out.assign(facts.event->getTrackName());
    else if (field == kRaceMode)
        out.assign(game::raceModeLabelKey(uint32_t(facts.event->getRaceMode())));
    else if (field == kPauseRestart)
        out.assign(timeTrial ? "lng_pausemenu_restart_timetrial" : "lng_pausemenu_restart");
    else if (field == kPauseFinish)
        out.assign(timeTrial ? "lng_pausemenu_quitevent_timetrial" : "lng_pausemenu_quitevent");
    else if (field == kUnlocksRestart)
        out.assign(facts.eventCount > 1 ? "lng_unlocks_replay" : "lng_unlocks_replay_event");
}

void EventMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding&, uint32_t field)
{
    *out = qeUIHashName("");
    EventScreenFacts facts;
    // The output already holds the id of an empty name, so returning here, or for an unknown
    // field, replaces whatever the caller had. The event list's getObject leaves it alone instead.
    if (!readFacts(services, &facts) || facts.event == nullptr)
        return;
    char name[96];
    if (field == kTrackLogo) {
        const game::TrackDatabaseEntry* track =
            services.trackOf != nullptr ? services.trackOf(services.context, *facts.event) : nullptr;
        // Same scheme as the list's small flag but with the LocationFlag group, so both depend on
        // the track's override id.
        std::snprintf(name, sizeof(name), "LocationFlag.%s", locationOf(track));
        *out = qeUIHashName(name);
    } else if (field == kChampLogo) {
        std::snprintf(name, sizeof(name), "ChampionshipLogo.%s", facts.structureName != nullptr ? facts.structureName : "");
        *out = qeUIHashName(name);
    }
}

qevo::QEerrno EventMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<EventMarshal>(module, kName, made);
}

} // namespace ui
