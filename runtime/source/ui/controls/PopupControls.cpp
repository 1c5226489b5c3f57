// The popups' controls. The queue decides which popup is due; these show it, carry the answer
// back to the entry's callbacks and take it down. A popup raised from another thread that no
// interface on the screen can show is answered with its raiser's unshown choice, so a save
// thread waiting on it goes on.
#include "ui/controls/PopupControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIStringTable.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "gameplay/GameModule.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/PopupManager.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"

#include <cstring>

namespace ui {

using qevo::qeUIHashName;

namespace {

constexpr const char* kPopupBlock = "popup";
// Shared by all Popup objects: the last one to publish is kept here, and a popup that goes
// compares itself with it before touching the block.
const Popup* publishedPopup = nullptr; // the popup the "popup" block names

// The names are hashed at compile time, so a link event is matched by comparing integers. The
// first nine and "check_interrupts" are pins that controls here receive; the others are signals
// they emit.
constexpr uint32_t kRegister = qeUIHashName("register");
constexpr uint32_t kUnregister = qeUIHashName("unregister");
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kDeactivate = qeUIHashName("deactivate");
constexpr uint32_t kPopupYes = qeUIHashName("popup_yes");
constexpr uint32_t kPopupNo = qeUIHashName("popup_no");
constexpr uint32_t kPopupRetry = qeUIHashName("popup_retry");
constexpr uint32_t kInviteFlowReady = qeUIHashName("invite_flow_ready");
constexpr uint32_t kInviteClear = qeUIHashName("invite_clear");
constexpr uint32_t kShowServiceLogo = qeUIHashName("showPitwireLogo");
constexpr uint32_t kClose = qeUIHashName("close");
constexpr uint32_t kIsActive = qeUIHashName("isActive");
constexpr uint32_t kOpened = qeUIHashName("opened");
constexpr uint32_t kDefaultOkSignal = qeUIHashName("default_ok");
constexpr uint32_t kDefaultCancelSignal = qeUIHashName("default_cancel");
constexpr uint32_t kDefaultRetrySignal = qeUIHashName("default_retry");
constexpr uint32_t kCheckInterrupts = qeUIHashName("check_interrupts");
constexpr uint32_t kSignInChange = qeUIHashName("signin_change");

// One past the last valid id, so a single test against kPopupIdCount also rejects an interface
// whose popup type was not recognised.
constexpr int32_t kNoPopup = kPopupIdCount;
constexpr uint32_t kNameBytes = 32;
// The longest button type names, such as "eOkCancelRetry", have 14 characters and need 15 bytes
// with the terminator. A longer new name needs a larger buffer.
constexpr uint32_t kButtonNameBytes = 16;

struct ButtonTypeRow {
    const char* name;
    uint32_t openSignal;
};
// A row's index is its PopupButtonType value: popupButtonType returns the index and Popup::show
// reads the signal back by it. Rows must stay in the enum's order, so "eOkCancelRetry" in row 7 is
// kButtonsOkCancelRetry.
const ButtonTypeRow kButtonTypes[] = {
    {"eOk", qeUIHashName("open_popup_ok")},
    {"eOkCancel", qeUIHashName("open_popup_ok/cancel")},
    {"eBusySpinner", qeUIHashName("open_popup_busy")},
    {"eOkSpinner", qeUIHashName("open_popup_ok_spinner")},
    {"eSavingSpinner", qeUIHashName("open_popup_saving_only")},
    {"eSpinnerOnly", qeUIHashName("open_popup_busy_only")},
    {"eNoButtons", qeUIHashName("open_popup_no_buttons")},
    {"eOkCancelRetry", qeUIHashName("open_popup_ok/cancel/retry")},
};
// In the order of PopupDefaultButton, since popupDefaultButton returns the index: "retry" gives 2,
// kDefaultRetry.
const char* const kDefaultButtons[] = {"ok", "cancel", "retry"};
// Indexed by InterruptPopupHandler::Answer. kSilent is 5, one past the end, and that is how a
// popup is closed without an answer signal.
const uint32_t kAnswerSignals[] = {qeUIHashName("yes"), qeUIHashName("no"), qeUIHashName("retry"),
                                   qeUIHashName("success"), qeUIHashName("failed")};

// The ids of the save and profile prompts, which only the profile's player answers.
constexpr int32_t kFirstSavePrompt = 21;
// Both ends belong to the range: 21 and 40 are save prompts, 20 and 41 are answered by any pad.
constexpr int32_t kLastSavePrompt = 40;

// The spinner-only popups leave the screen behind them unblurred.
bool hasBackdrop(int32_t buttonType)
{
    // The plain busy spinner is not among these two types and does get the backdrop.
    return buttonType != kButtonsSavingSpinner && buttonType != kButtonsSpinnerOnly;
}

void setBackdrop(const PopupLinks& links, bool on)
{
    if (links.environment != nullptr)
        links.environment->setPopupBackdrop(on);
}

// The popup that announces each profile change, by game::ProfileEvent.
constexpr int32_t kProfileEventPopups[] = {kNoPopup, kPopupLeadProfileChanged, kPopupAnyProfileChanged,
                                           kPopupContentChanged};

// The signed-in lead's platform name; empty without one.
void fillUserName(const PopupLinks& links, qevo::QeUIString& out)
{
    // The name is emptied again when the lookup fails, so nothing it may have left in the buffer
    // reaches the markup.
    char name[PopupEntry::kTextBytes] = {};
    const game::Player* lead = links.players != nullptr ? links.players->getLeadPlayer() : nullptr;
    if (lead == nullptr || !links.players->getLocalUserName(*lead, name, sizeof(name)))
        name[0] = '\0';
    out.assign(name);
}

// Only the types with a choice between buttons need a default announced; a lone ok button or a
// spinner has none to choose.
bool hasDefaultSignal(int32_t buttonType)
{
    return buttonType == kButtonsOkCancel || buttonType == kButtonsOkCancelRetry;
}

// Whatever is neither ok nor retry becomes cancel, so an unset default never picks an accepting
// button.
uint32_t defaultSignal(int32_t defaultButton)
{
    if (defaultButton == kDefaultOk)
        return kDefaultOkSignal;
    return defaultButton == kDefaultRetry ? kDefaultRetrySignal : kDefaultCancelSignal;
}

} // namespace

// A missing name and an unknown one differ: null or "" means a plain ok popup, while a misspelt
// name gives kButtonTypeUnset, which gets no default button and is opened with the ok signal by
// Popup::show. The comparison is case sensitive.
int32_t popupButtonType(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return kButtonsOk;
    for (uint32_t i = 0; i < sizeof kButtonTypes / sizeof kButtonTypes[0]; ++i)
        if (strcmp(kButtonTypes[i].name, name) == 0)
            return int32_t(i);
    return kButtonTypeUnset;
}

int32_t popupDefaultButton(const char* name)
{
    for (uint32_t i = 0; name != nullptr && i < sizeof kDefaultButtons / sizeof kDefaultButtons[0]; ++i)
        if (strcmp(kDefaultButtons[i], name) == 0)
            return int32_t(i);
    return kDefaultUnset;
}

// Keeps the default on a button the type has. For example "retry" on an ok/cancel popup is 2 on
// entry and leaves as 1, cancel. Where the layout names no default, the types with a cancel button
// fall back to cancel. Spinners without buttons, eNoButtons and an unset type have no default at
// all.
int32_t fitDefaultButton(int32_t buttonType, int32_t defaultButton)
{
    switch (buttonType) {
    case kButtonsOk:
    case kButtonsOkSpinner:
        return kDefaultOk;
    case kButtonsOkCancel:
        return defaultButton == kDefaultOk ? kDefaultOk : kDefaultCancel;
    case kButtonsOkCancelRetry:
        return defaultButton == kDefaultUnset ? kDefaultCancel : defaultButton;
    default:
        return kDefaultUnset;
    }
}

int32_t popupIdOfName(const char* name)
{
    // The empty name is refused before the search, so it can't match an id whose own name is
    // empty.
    for (int32_t id = 0; name != nullptr && name[0] != '\0' && id < kPopupIdCount; ++id)
        if (strcmp(popupName(id), name) == 0)
            return id;
    return kNoPopup;
}

// ---- PopupInterface

const qevo::QeObjectTypeInfo PopupInterface::typeInfo("PopupInterface", "PopupInterface", &qevo::QeUIControl::typeInfo);

const char* PopupInterface::className() const
{
    return typeInfo.getClassName();
}

// The handler keeps plain pointers to its interfaces, so one that goes must leave the list, and
// the popup showing it, before its memory does. The pointer is null when it was never registered,
// has unregistered, or the handler went first.
PopupInterface::~PopupInterface()
{
    if (handler != nullptr)
        handler->forget(this);
}

void PopupInterface::setText(Text which, const char* text)
{
    // kTexts is the size of the array, so this test keeps the index inside it.
    if (which >= kTexts)
        return;
    char cut[kTextBytes];
    qevo::qeStringCopy(cut, text, sizeof(cut)); // a longer text is cut, a null one is empty
    texts[which].assign(cut);
}

// The order matters: the default button is fitted to the type found on the line before it. An
// unknown popup type is kept as kNoPopup, and such an interface can't open a popup.
void PopupInterface::configure(const char* popupType, const char* buttonName, const char* defaultName)
{
    popupId = popupIdOfName(popupType);
    buttonType = popupButtonType(buttonName);
    defaultButton = fitDefaultButton(buttonType, popupDefaultButton(defaultName));
}

// Only a failure of the base class stops the read. Each property missing from the layout leaves a
// default instead: an empty title, the title as body, the standard button texts, both flags as
// they were.
qevo::QEerrno PopupInterface::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    char type[kNameBytes] = {};
    reader.readString("popupType", type, sizeof(type));
    char text[kTextBytes] = {};
    reader.readString("title", text, sizeof(text));
    setText(kTitle, text);
    // Without a body the title is shown as the body too.
    char body[kTextBytes] = {};
    // At this point `text` still holds the title just read, which makes it the fallback for the
    // body.
    setText(kBody, reader.readString("body", body, sizeof(body)) == qevo::QE_OK ? body : text);
    reader.getBool("markupParser", &markupParser);
    reader.getBool("displayPitwire", &displayServiceLogo);
    struct Button {
        const char* key;
        const char* fallback;
        Text text;
    };
    const Button buttons[] = {{"okButtonText", "lng_acknowledge", kOkText},
                              {"cancelButtonTxt", "lng_cancel", kCancelText},
                              {"retryButtonText", "lng_error_retry", kRetryText},
                              {"spinnerText", "lng_loading", kSpinnerText}};
    for (const Button& button : buttons) {
        char value[kTextBytes] = {};
        // Only a failed read brings in the fallback; a text that is present but empty stays empty.
        // The copy stops one byte short of the zero-filled buffer, which keeps the terminator.
        if (reader.readString(button.key, value, sizeof(value)) != qevo::QE_OK)
            strncpy(value, button.fallback, sizeof(value) - 1);
        setText(button.text, value);
    }
    char buttonName[kButtonNameBytes] = {};
    char defaultName[kButtonNameBytes] = {};
    reader.readString("buttonType", buttonName, sizeof(buttonName));
    reader.readString("defaultButton", defaultName, sizeof(defaultName));
    configure(type, buttonName, defaultName);
    return qevo::QE_OK;
}

qevo::QEerrno PopupInterface::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<PopupInterface>(module, blockCount);
}

// ---- Popup

const qevo::QeObjectTypeInfo Popup::typeInfo("Popup", "Popup", &qevo::QeUIControl::typeInfo);

const char* Popup::className() const
{
    return typeInfo.getClassName();
}

// The shown interface can go while the popup stays active, so both are tested before it is
// signalled.
void Popup::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (active && shown != nullptr)
        shown->emitSignal(kIsActive);
}

// The base class gets the input first, so the popup's own buttons can use it. What is left is
// swallowed only while the popup is active, visible and enabled; otherwise it goes on to the
// screen behind.
bool Popup::handleInput(const qevo::QeUIInputFrame& input)
{
    if (QeUIControl::handleInput(input))
        return true;
    return active && isShown() && isEffectivelyEnabled();
}

// May run while another popup is still active, when a new entry has come to the front: close isn't
// called in between. So the state a previous popup set is overwritten or cleared here, and only
// the saved exclusive player is kept.
void Popup::show(const PopupEntry& entry, PopupInterface& by, InterruptPopupHandler& handler, const PopupLinks& links)
{
    Manager* manager = links.manager;
    shown = &by;
    shownId = entry.id;
    active = true;
    // Set on every show, to null as well, so a plain popup doesn't inherit the table of the markup
    // popup it replaces.
    markup = manager != nullptr && by.usesMarkup() ? manager->getData().popupTable : nullptr;
    // Type 7 emits "open_popup_ok/cancel/retry". An unset type is 8, past the table's last row,
    // and takes row 0, "open_popup_ok".
    handler.emitSignal(kButtonTypes[by.getButtonType() < kButtonTypeUnset ? by.getButtonType() : 0].openSignal);
    if (hasDefaultSignal(by.getButtonType()))
        handler.emitSignal(defaultSignal(by.getDefaultButton()));
    if (by.showsServiceLogo())
        handler.emitSignal(kShowServiceLogo);
    if (hasBackdrop(by.getButtonType()))
        setBackdrop(links, true);
    by.emitSignal(kOpened);
    // Without a manager the popup still opens with its signals; only the markup values and the
    // input ownership below are left out.
    if (manager == nullptr)
        return;
    ManagerData& data = manager->getData();
    // Cleared even when this popup uses no markup, so the values of the one before can't show up
    // in it.
    data.popupShownValues.clear();
    if (by.usesMarkup()) {
        // Skipping empty texts means a later text moves up into the free place. The prompt's
        // player, when there is one, comes after all the texts.
        for (uint32_t i = 0; i < PopupTexts::kCount; ++i)
            if (entry.texts.at(i).length() != 0) // an empty text fills no value
                data.popupShownValues.add(entry.texts.at(i).c_str());
        if (entry.promptPlayer[0] != '\0')
            data.popupShownValues.add(entry.promptPlayer);
    }
    // The markup's "size" and "username": the prompt's own, taken on the update thread.
    data.savePromptSize.assign(entry.promptSize);
    fillUserName(links, data.userName);
    // A save prompt is answered by its profile's player alone; other popups by any pad.
    data.savePromptOwner = entry.promptOwner;
    // Id 30 lies between 21 and 40, so it isn't open to any pad. If such a prompt has no owner,
    // neither branch below runs and the input stays with whoever had it.
    const bool anyPad = entry.id < kFirstSavePrompt || entry.id > kLastSavePrompt;
    // Saved once until the next close. If a second popup replaces the first without a close, the
    // exclusive player is by then the first prompt's owner, and saving again would lose the one to
    // go back to.
    if (!savedExclusive && (entry.promptOwner != nullptr || anyPad)) {
        previousExclusive = manager->getExclusivePlayer();
        savedExclusive = true;
    }
    if (entry.promptOwner != nullptr) {
        manager->resetInputMode();
        // The entry holds its owner as an untyped const pointer, so it must have been a
        // game::Player when the entry was made. The cast relies on that.
        manager->setExclusivePlayer(static_cast<game::Player*>(const_cast<void*>(entry.promptOwner)));
    }
    else if (anyPad)
        manager->resetInputMode();
}

// Undoes what show did, in order: input given back, answer signalled, backdrop off, "close"
// emitted. The fields are cleared last, so a control reacting to either signal still finds the
// popup active with its id.
void Popup::close(uint32_t kind, const PopupLinks& links)
{
    Manager* manager = links.manager;
    if (manager != nullptr) {
        // A null previous player with savedExclusive set means nobody had exclusive input before
        // the popup, so the input mode is reset instead. Without the flag, this case would look
        // the same as nothing having been saved.
        if (savedExclusive && previousExclusive != nullptr)
            manager->setExclusivePlayer(previousExclusive);
        else if (savedExclusive)
            manager->resetInputMode();
        manager->getData().savePromptOwner = nullptr;
    }
    savedExclusive = false;
    previousExclusive = nullptr;
    // The interface may have gone while shown, and kSilent lies past the table; in both cases no
    // answer is signalled.
    if (shown != nullptr && kind < sizeof kAnswerSignals / sizeof kAnswerSignals[0])
        shown->emitSignal(kAnswerSignals[kind]);
    // Done for every type: the popup being closed may have followed one that turned the backdrop
    // on.
    setBackdrop(links, false);
    emitSignal(kClose);
    active = false;
    shown = nullptr;
    markup = nullptr;
    shownId = kNoPopup;
}

// Only the pointer is dropped. The popup stays active until its entry is answered or closed, and
// then closes without an answer signal.
void Popup::forget(const PopupInterface* going)
{
    if (shown == going)
        shown = nullptr;
}

Popup::~Popup()
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // If screen B's popup published after screen A's, A's going leaves the block alone because it
    // now names B's. The registry may already be down, and then there is nothing to remove.
    if (published && publishedPopup == this && registry.isInitialised())
        registry.remove(kPopupBlock);
    // Cleared whether or not the registry is up, so no pointer to a dead popup remains.
    if (publishedPopup == this)
        publishedPopup = nullptr;
}

qevo::QEerrno Popup::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    return err != qevo::QE_OK ? err : publish();
}

qevo::QEerrno Popup::publish()
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    if (!registry.isInitialised())
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // The block is this object itself, not a copy, which is why the destructor has to remove it.
    // If the add fails, the popup doesn't count as published and the earlier holder keeps its
    // place.
    const qevo::QEerrno err = registry.add(kPopupBlock, this, uint32_t(sizeof(Popup)));
    if (err != qevo::QE_OK)
        return err;
    // The last screen's popup holds the name; an earlier one that goes leaves it alone.
    published = true;
    publishedPopup = this;
    return qevo::QE_OK;
}

qevo::QEerrno Popup::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<Popup>(module, blockCount);
}

// ---- InterruptPopupHandler

const qevo::QeObjectTypeInfo InterruptPopupHandler::typeInfo("InterruptPopupHandler", "ErrorHandler",
                                                             &qevo::QeUIControl::typeInfo);

// The owner is used at once for its allocator, so it must not be null.
InterruptPopupHandler::InterruptPopupHandler(qevo::QeUIOwner* owner)
    : QeUIControl(owner), interfaces(owner->getAllocator())
{
}

InterruptPopupHandler::~InterruptPopupHandler()
{
    // Interfaces can outlive the handler; with their pointer cleared, their destructors don't call
    // back into it.
    for (uint32_t i = 0; i < interfaces.size(); ++i)
        interfaces[i]->setHandler(nullptr);
    detach();
}

// The player system and the invite handler call the handler until it goes.
void InterruptPopupHandler::listen()
{
    if (links.players != nullptr)
        links.players->interruptListener = &listener;
    if (links.invites != nullptr)
        links.invites->listener = &listener;
}

const char* InterruptPopupHandler::className() const
{
    return typeInfo.getClassName();
}

// Can be called repeatedly: `attached` makes each attachDisplay be matched by one detachDisplay.
// The listener slots are emptied only if they still hold this handler's listener, because another
// screen's handler may have put its own there since.
void InterruptPopupHandler::detach()
{
    if (attached && popups != nullptr)
        popups->detachDisplay();
    attached = false;
    if (links.players != nullptr && links.players->interruptListener == &listener)
        links.players->interruptListener = nullptr;
    if (links.invites != nullptr && links.invites->listener == &listener)
        links.invites->listener = nullptr;
}

// For a handler with just a manager: the other links stay null, so there is no backdrop, no user
// name and no listening to players or invites.
void InterruptPopupHandler::configure(Manager* given, PopupManager* queue)
{
    PopupLinks only;
    only.manager = given;
    configure(only, queue);
}

void InterruptPopupHandler::configure(const PopupLinks& given, PopupManager* queue)
{
    // Must come before the new links are stored, since it needs the old queue and systems to leave
    // them. It also keeps a second configure from counting this handler as two displays.
    detach();
    links = given;
    popups = queue;
    if (popups != nullptr) {
        popups->attachDisplay();
        attached = true;
    }
    listen();
}

qevo::QEerrno InterruptPopupHandler::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    game::GameModule* game = game::GameModule::getInstance();
    Manager* found = game != nullptr ? game::GameEventStructureFacade::findUIManager(game) : nullptr;
    // The manager and its queue are required. The environment, player system and invite handler
    // are optional, and each use tests them for null.
    if (found == nullptr || found->getPopups() == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    PopupLinks given;
    given.manager = found;
    given.environment =
        static_cast<game::EnvironmentSubSystem*>(game->findSystem(&game::EnvironmentSubSystem::typeInfo));
    given.players = game->getPlayerSystem();
    network::NetworkSystemModule* network = game->getNetworkSystem();
    given.invites = network != nullptr ? network->getInviteHandler() : nullptr;
    configure(given, found->getPopups());
    return qevo::QE_OK;
}

// Also runs from the interface's destructor, so the pointer is only compared and never followed.
void InterruptPopupHandler::forget(const PopupInterface* going)
{
    interfaces.removeValue(const_cast<PopupInterface*>(going));
    if (Popup* popup = findPopup())
        popup->forget(going);
}

// Looks among direct children only and takes the first. The tag check is what makes the cast
// valid. Since the result isn't stored, a popup that goes leaves no stale pointer here.
Popup* InterruptPopupHandler::findPopup() const
{
    for (uint32_t i = 0; i < getChildCount(); ++i)
        if (getChild(i) != nullptr && getChild(i)->typeTag() == Popup::kTag)
            return static_cast<Popup*>(getChild(i));
    return nullptr;
}

// Finds by address, so a sender of another class or an unregistered interface simply gives null,
// and callers need no tag check of their own.
PopupInterface* InterruptPopupHandler::registered(const qevo::QeUINodeBase* node) const
{
    for (uint32_t i = 0; node != nullptr && i < interfaces.size(); ++i)
        if (interfaces[i] == node)
            return interfaces[i];
    return nullptr;
}

// With two interfaces for one id, the one registered earlier is used until it leaves.
PopupInterface* InterruptPopupHandler::interfaceFor(int32_t id) const
{
    for (uint32_t i = 0; i < interfaces.size(); ++i)
        if (interfaces[i]->getPopupId() == id)
            return interfaces[i];
    return nullptr;
}

// Turns the pins wired in the layout into queue operations. Opening only queues an entry, which
// update shows later, whereas answers and deactivation can take the popup down at once. On every
// path the event is passed on to the base class once.
void InterruptPopupHandler::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                        uint32_t sourceSignal)
{
    if (pin.toPin == kRegister && sender != nullptr && sender->typeTag() == PopupInterface::kTag) {
        auto* from = static_cast<PopupInterface*>(sender);
        // A repeated register adds nothing, so an interface is in the list at most once.
        if (registered(from) != nullptr) {
            QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
            return;
        }
        // The back pointer is set only once the list holds the interface. If the push fails, it
        // stays unregistered and its later signals are ignored.
        if (interfaces.pushBack(from) == qevo::QE_OK)
            from->setHandler(this);
    } else if (pin.toPin == kUnregister) {
        if (PopupInterface* from = registered(sender)) {
            // Without this, the interface's destructor would still call a handler that may be gone
            // by then.
            from->setHandler(nullptr);
            forget(from);
        }
    } else if (pin.toPin == kActivate) {
        PopupInterface* from = registered(sender);
        if (from != nullptr && popups != nullptr && from->getPopupId() < kPopupIdCount)
            popups->open(from->getPopupId());
    } else if (pin.toPin == kDeactivate) {
        if (PopupInterface* from = registered(sender))
            deactivate(*from);
    } else if (pin.toPin == kPopupYes) {
        answer(kYes, sender);
    } else if (pin.toPin == kPopupNo) {
        answer(kNo, sender);
    } else if (pin.toPin == kPopupRetry) {
        answer(kRetry, sender);
    } else if (pin.toPin == kInviteFlowReady) {
        inviteFlowReady = true;
    } else if (pin.toPin == kInviteClear) {
        if (links.invites != nullptr)
            links.invites->clear();
    }
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
}

// Zeroing the handle makes showFront treat whatever is at the front as not yet shown, so the next
// update can show the following entry. A popup that isn't active is not closed again.
void InterruptPopupHandler::takeDown(uint32_t kind)
{
    shownHandle = 0;
    if (Popup* popup = findPopup(); popup != nullptr && popup->isActive())
        popup->close(kind, links);
}

// The system is going, so its pointer is dropped; otherwise detach would later reach into it to
// clear the listener.
void InterruptPopupHandler::forgetHolder(const void* holder)
{
    if (holder == links.players)
        links.players = nullptr;
    if (holder == links.invites)
        links.invites = nullptr;
}

void InterruptPopupHandler::answerInvite(bool accepted)
{
    Popup* popup = findPopup();
    // An answer counts only once the layout has said the invite flow is ready and while a popup is
    // up. The id test below then keeps it from taking down a popup about something else.
    if (!inviteFlowReady || popup == nullptr || !popup->isActive())
        return;
    const int32_t id = popup->getShownId();
    if (id != kPopupBusyActivated && id != kPopupInviteAccepted)
        return;
    // Its entry goes with it: left queued it would stay at the front with nothing shown.
    if (popups != nullptr)
        popups->close(popups->find(id));
    takeDown(accepted ? kSuccess : kFailed);
}

// The invite is reset whatever is on the screen. Unlike answerInvite this doesn't wait for the
// flow to be ready, touches only the busy popup and gives no answer signal.
void InterruptPopupHandler::cancelInvite()
{
    if (links.invites != nullptr)
        links.invites->reset();
    Popup* popup = findPopup();
    if (popup == nullptr || !popup->isActive() || popup->getShownId() != kPopupBusyActivated)
        return;
    if (popups != nullptr)
        popups->close(popups->find(kPopupBusyActivated));
    takeDown(kSilent);
}

void InterruptPopupHandler::deactivate(PopupInterface& from)
{
    if (popups == nullptr)
        return;
    const int32_t id = from.getPopupId();
    PopupEntry* front = popups->front();
    // The entry may already have left the queue while its popup is still up, so the popup is taken
    // down here too.
    if (front == nullptr) {
        takeDown(kSuccess);
        return;
    }
    if (front->id == id) {
        popups->close(front);
        takeDown(kSuccess);
        return;
    }
    // Queued behind the shown one: it goes without a visible change.
    popups->close(popups->find(id));
}

// An answer comes either from a button directly inside the popup or from a registered interface;
// any other sender is ignored. The entry is answered first, then the popup is taken down with the
// same kind, which picks the interface's signal.
void InterruptPopupHandler::answer(uint32_t kind, qevo::QeUINodeBase* sender)
{
    if (popups == nullptr)
        return;
    Popup* popup = findPopup();
    if (popup != nullptr && sender != nullptr && sender->getParent() == popup) {
        // A button of the shown popup answers the front entry.
        popups->answer(popups->front(), kind);
    } else {
        PopupInterface* from = registered(sender);
        if (from == nullptr)
            return;
        PopupEntry* entry = popups->find(from->getPopupId());
        // An interface can answer while its entry is still waiting behind another. That entry is
        // then closed rather than answered, and the popup on the screen, which belongs to someone
        // else, stays up.
        const bool isShown = popup != nullptr && popup->isActive() && popup->getShownId() == from->getPopupId();
        if (entry != nullptr && isShown)
            popups->answer(entry, kind);
        else
            popups->close(entry);
        if (!isShown)
            return;
    }
    takeDown(kind);
}

void InterruptPopupHandler::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (popups == nullptr)
        return;
    // showFront reads the front entry without a null test and relies on this check.
    if (popups->hasEntries())
        showFront();
    // Comes after showFront, so a popup opened for a profile change is queued now and shown on a
    // later update at the earliest.
    if (profileEvent != game::kProfileEventNone)
        announceProfileEvent();
}

// A profile change ends any invite under way; the screen's popup tells the player.
void InterruptPopupHandler::announceProfileEvent()
{
    const int32_t event = profileEvent;
    // Cleared before anything else runs, so one change is announced once, and a new event set
    // during the calls below is kept for the next update.
    profileEvent = game::kProfileEventNone;
    cancelInvite();
    // Keeps the event inside the popup table. Event 2, for example, opens the table's third entry,
    // kPopupAnyProfileChanged. On a screen without a popup the event is used up with no
    // announcement.
    const bool known = event > game::kProfileEventNone && event <= game::kProfileEventContentChanged;
    if (known && findPopup() != nullptr)
        popups->open(kProfileEventPopups[event]);
}

// Handles one entry per call: a closed or unshowable one is removed and the next waits for the
// following update.
void InterruptPopupHandler::showFront()
{
    PopupEntry* front = popups->front();
    if (front->closed != 0) {
        takeDown(kSilent);
        popups->close(front);
        return;
    }
    // Compared by handle and not by id, so a second entry of the same type counts as new and is
    // shown afresh.
    if (front->handle == shownHandle)
        return;
    Popup* popup = findPopup();
    PopupInterface* by = interfaceFor(front->id);
    if (popup == nullptr || by == nullptr) {
        qevo::qeTraceChannel("UI", "ErrorHandler: popup \"%s\" has no interface on this screen\n", popupName(front->id));
        // Whatever is still on the screen belongs to an earlier entry, so it goes silently before
        // this one is dropped.
        takeDown(kSilent);
        popups->dropUnshown(front);
        return;
    }
    popup->show(*front, *by, *this, links);
    // Remembered so that later updates leave the popup alone until another entry comes to the
    // front or takeDown clears it.
    shownHandle = front->handle;
}

qevo::QEerrno InterruptPopupHandler::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<InterruptPopupHandler>(module, blockCount);
}

// ---- ScreenLoadInterruptHandler

const qevo::QeObjectTypeInfo ScreenLoadInterruptHandler::typeInfo("ScreenLoadInterruptHandler", "ScreenLoadInterruptHandler",
                                                                  &qevo::QeUIControl::typeInfo);

const char* ScreenLoadInterruptHandler::className() const
{
    return typeInfo.getClassName();
}

// A missing game module or player system isn't an error: the control loads and just never signals.
qevo::QEerrno ScreenLoadInterruptHandler::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    game::GameModule* game = game::GameModule::getInstance();
    players = game != nullptr ? game->getPlayerSystem() : nullptr;
    return qevo::QE_OK;
}

void ScreenLoadInterruptHandler::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender,
                                             qevo::QeUINodeBase* node, uint32_t sourceSignal)
{
    // The player system is asked only when the screen sends the pin, not on each update. The
    // signal goes out before the event reaches the base class.
    if (pin.toPin == kCheckInterrupts && players != nullptr && players->hasSignInChanged())
        emitSignal(kSignInChange);
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
}

qevo::QEerrno ScreenLoadInterruptHandler::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<ScreenLoadInterruptHandler>(module, blockCount);
}

} // namespace ui
