// The popups' controls: a screen holds one "PopupInterface" per popup type it can show (texts,
// buttons, the default button), one "Popup" that shows the entry at the front of the UI manager's
// popup queue, and one "ErrorHandler" (InterruptPopupHandler) that joins them: it keeps the
// registered interfaces, opens and closes queue entries for them, shows the front entry, emits
// the open signals that choose the layout's button set and runs the entry's button callbacks.
// The handler is also the player system's and the invite handler's listener while it lives. A
// "ScreenLoadInterruptHandler" tells a screen just loaded that the sign-ins changed.
// Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/containers/QeArray.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/players/InterruptListener.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
class QeUIStringTable;
} // namespace qevo
namespace game {
class EnvironmentSubSystem;
class Player;
class PlayerSystem;
} // namespace game
namespace network {
struct InviteHandler;
}

namespace ui {

class InterruptPopupHandler;
class Manager;
class PopupManager;
struct PopupEntry;

enum PopupButtonType : int32_t {
    kButtonsOk = 0,
    kButtonsOkCancel = 1,
    kButtonsBusySpinner = 2,
    kButtonsOkSpinner = 3,
    kButtonsSavingSpinner = 4,
    kButtonsSpinnerOnly = 5,
    kButtonsNone = 6,
    kButtonsOkCancelRetry = 7,
    kButtonTypeUnset = 8,
};

// What the popup controls reach beyond the queue; any may be null. None owned.
struct PopupLinks {
    Manager* manager = nullptr;
    game::EnvironmentSubSystem* environment = nullptr; // the backdrop behind a shown popup
    game::PlayerSystem* players = nullptr;
    network::InviteHandler* invites = nullptr;
};

enum PopupDefaultButton : int32_t { kDefaultOk = 0, kDefaultCancel = 1, kDefaultRetry = 2, kDefaultUnset = 3 };

// The button type of a "buttonType" name (kButtonTypeUnset for none), the default button of a
// "defaultButton" name (kDefaultUnset), and the default button made to fit a button type.
int32_t popupButtonType(const char* name);
int32_t popupDefaultButton(const char* name);
int32_t fitDefaultButton(int32_t buttonType, int32_t defaultButton);
// The popup id of a "popupType" name, the first with that name (kPopupIdCount for none).
int32_t popupIdOfName(const char* name);

class PopupInterface final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PopupInterface", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("POPI");
    static constexpr uint32_t kTextBytes = 256;
    enum Text : uint32_t { kTitle, kBody, kOkText, kCancelText, kRetryText, kSpinnerText, kTexts };
    explicit PopupInterface(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~PopupInterface() override; // leaves its handler's list
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // What the layout's properties give; the default button is made to fit the type.
    void configure(const char* popupType, const char* buttonType, const char* defaultButton);
    void setText(Text which, const char* text); // cut to 255 characters
    const char* getText(Text which) const { return which < kTexts ? texts[which].c_str() : ""; }
    int32_t getPopupId() const { return popupId; }
    int32_t getButtonType() const { return buttonType; }
    int32_t getDefaultButton() const { return defaultButton; }
    bool usesMarkup() const { return markupParser; }
    void setUsesMarkup(bool on) { markupParser = on; }
    bool showsServiceLogo() const { return displayServiceLogo; }
    void setHandler(InterruptPopupHandler* by) { handler = by; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    qevo::QeUIString texts[kTexts];
    int32_t popupId = 81;
    int32_t buttonType = kButtonsOk;
    int32_t defaultButton = kDefaultOk;
    bool markupParser = false;
    bool displayServiceLogo = false;
    InterruptPopupHandler* handler = nullptr; // the handler whose list holds it
};

class Popup final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Popup", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("POPU");
    explicit Popup(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~Popup() override; // the "popup" block goes with the popup it names
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // No properties of its own: publishes itself (below).
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // The popup becomes the bound block "popup" that the popup text marshal reads; 22 when the
    // UI's bound data is not up.
    qevo::QEerrno publish();
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // While a popup is shown: "isActive" on its interface, every update.
    void update(float frameTime) override;
    // Modal: a shown popup takes the input nothing inside it took.
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    bool isActive() const { return active; }
    int32_t getShownId() const { return shownId; }
    PopupInterface* getShownInterface() const { return shown; }
    // Shows `entry` through `by`: the interface's texts and open signals (from `handler`), the
    // popup's input given to the player a save prompt is about, or to any pad.
    void show(const PopupEntry& entry, PopupInterface& by, InterruptPopupHandler& handler, const PopupLinks& links);
    // Takes the popup down: the exclusive player it saved back, the answer's signal on the
    // interface (kind 0 "yes", 1 "no", 2 "retry", 3 "success", 4 "failed", 5 none), the
    // backdrop off, "close".
    void close(uint32_t kind, const PopupLinks& links);
    // The markup its texts go through: the manager's "popup_data" when the shown interface asks
    // for it; null otherwise and while nothing is shown.
    const qevo::QeUIStringTable* getMarkup() const { return markup; }
    // The interface shown is going.
    void forget(const PopupInterface* going);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    PopupInterface* shown = nullptr;
    const qevo::QeUIStringTable* markup = nullptr; // the manager's; not owned
    int32_t shownId = 81;
    bool active = false;
    bool published = false;
    bool savedExclusive = false;
    game::Player* previousExclusive = nullptr;
};

class InterruptPopupHandler final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ErrorHandler", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("ERRH");
    enum Answer : uint32_t { kYes = 0, kNo = 1, kRetry = 2, kSuccess = 3, kFailed = 4, kSilent = 5 };
    explicit InterruptPopupHandler(qevo::QeUIOwner* owner);
    ~InterruptPopupHandler() override; // its interfaces forget it; the queue loses a display
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module's UI manager and its popup queue.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // Shows the front entry, takes down one flagged closed, drops one no interface can show.
    void update(float frameTime) override;
    // Its queue and links; the handler counts as a display and listens to the links' player
    // system and invite handler.
    void configure(Manager* manager, PopupManager* popups);
    void configure(const PopupLinks& links, PopupManager* popups);
    void forget(const PopupInterface* going); // an interface that goes leaves the list
    uint32_t getInterfaceCount() const { return interfaces.size(); }
    bool isInviteFlowReady() const { return inviteFlowReady; }
    int32_t getPendingProfileEvent() const { return profileEvent; }
    game::InterruptListener& getListener() { return listener; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    // The player system and the invite handler reach the handler through this.
    class Listener final : public game::InterruptListener {
    public:
        explicit Listener(InterruptPopupHandler& of) : handler(of) {}
        void clearInviteFlow() override { handler.inviteFlowReady = false; }
        void setProfileEvent(int32_t event) override { handler.profileEvent = event; }
        bool isInviteFlowReady() const override { return handler.inviteFlowReady; }
        void inviteAnswered(bool accepted) override { handler.answerInvite(accepted); }
        void cancelInvite() override { handler.cancelInvite(); }
        void holderGone(const void* holder) override { handler.forgetHolder(holder); }

    private:
        InterruptPopupHandler& handler;
    };
    void answerInvite(bool accepted);
    void forgetHolder(const void* holder);
    void cancelInvite();
    void showFront();
    void announceProfileEvent();
    void listen();
    Popup* findPopup() const;
    PopupInterface* registered(const qevo::QeUINodeBase* node) const;
    PopupInterface* interfaceFor(int32_t id) const; // the first registered with that id
    void answer(uint32_t kind, qevo::QeUINodeBase* sender);
    void deactivate(PopupInterface& from);
    void takeDown(uint32_t kind);
    void detach();

    qevo::QeArray<PopupInterface*> interfaces;
    PopupLinks links;
    PopupManager* popups = nullptr;
    Listener listener{*this};
    uint32_t shownHandle = 0; // the queue entry shown; 0 none
    int32_t profileEvent = game::kProfileEventNone;
    bool inviteFlowReady = false;
    bool attached = false;
};

// "check_interrupts": "signin_change" when a sign-in gained or lost a player.
class ScreenLoadInterruptHandler final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ScreenLoadInterruptHandler", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("SLIH");
    explicit ScreenLoadInterruptHandler(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The game module's player system; none (and no signal) without it.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void setPlayers(const game::PlayerSystem* system) { players = system; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    const game::PlayerSystem* players = nullptr; // not owned
};

} // namespace ui
