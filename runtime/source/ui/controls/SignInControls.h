// The press-start and sign-in controls: "ProfileSelect" watches every device for Start or Select
// and signs a new local player in, finishes the selection or signs a player out by the game
// mode; "SignIn" turns a sign-in into a player slot and loads the lead's profile; the
// "ProfileCheckButton" lets its press through only when the lead may use the entry behind it;
// "SignedInProfile" shows a local player's name; "Save" saves the exclusive player's profile.
// They reach the game through their services, found through the game module when they read
// their properties. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeLocalUsers;
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class Player;
class PlayerSystem;
class SaveRequest;
} // namespace game

namespace ui {

class Manager;
class MenuDevices;
class PopupManager;

// Where a control posts its "LoadPlease" (`load`: `request` is a game::LoadRequest) and
// "SavePlease"; the error of a refused post.
typedef qevo::QEerrno (*SavePoster)(void* context, const game::SaveRequest& request, bool load);
// The "SaveSystem" queue's post (2 when the queue is not there).
qevo::QEerrno postToSaveSystem(void* context, const game::SaveRequest& request, bool load);
// A control that goes while its requests are out: the save system calls it back no more.
typedef void (*SaveForgetter)(void* context, const void* requester);
// The game module's save system forgets the requester (nothing without one).
void forgetSaveRequester(void* context, const void* requester);

struct SignInServices {
    game::PlayerSystem* players = nullptr;
    Manager* manager = nullptr;
    PopupManager* popups = nullptr;
    const MenuDevices* devices = nullptr;
    qevo::QeLocalUsers* users = nullptr;
    const char* (*eventMode)(void* context) = nullptr; // the current game event mode, "error" for none
    void* eventModeContext = nullptr;
    SavePoster post = &postToSaveSystem;
    SaveForgetter forget = &forgetSaveRequester; // with postContext
    void* postContext = nullptr;
};
// The game module's: 22 without the game module or its player system.
qevo::QEerrno findSignInServices(SignInServices* out);
// The current game event mode of a GameEventStructureFacade, terminated; valid until the next call.
const char* facadeEventMode(void* facade);

// The sign-in controls' popups.
enum SignInPopup : int32_t {
    kPopupNotLeadProfile = 44,
    kPopupNoMultiplayerPrivileges = 45,
    kPopupNotLoggedIn = 47,
};

// The save requests' codes.
enum SaveRequestCode : int32_t { kSaveCodeOptions = 0, kSaveCodeSave = 1, kSaveCodeFirstSave = 2, kSaveCodeLeadLoad = 3 };

class SignIn final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SignIn", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("SIGN");
    enum State : int32_t { kIdle = 0, kStarting = 1, kAssigning = 2, kLoading = 3, kNaming = 4 };
    explicit SignIn(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~SignIn() override; // its profile requests still out call it back no more
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "requireSignIn" (false); 22 without the game's services.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void configure(const SignInServices& services, bool requireSignIn);
    State getState() const { return state; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void removeSignedOutPlayers();
    void startSignIn();
    void assignEntry();
    void nameLead();
    void loadLeadProfile(int32_t entry);
    bool postProfileRequest(bool load, int32_t code);
    void giveUpRequest();
    static void onProfileRequestDone(void* self, qevo::QEerrno code);

    SignInServices services;
    bool requireSignIn = false;
    State state = kIdle;
    int32_t loadingEntry = -1;
};

class ProfileSelect final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ProfileSelect", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("PRSL");
    explicit ProfileSelect(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "career" (false); 22 without the game's services.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    void configure(const SignInServices& services, bool career);
    // The devices' presses of this input update; true when one was used.
    bool scanDevices();
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    // The focus: every active player's "sign_in_player_%d" (and the lead's "lead_player_%d").
    void announcePlayers();
    void finish();
    bool scanOnline(const game::Player* lead);
    bool scanLocal(const game::Player* lead);
    bool scanTimeTrial();
    bool scanWithoutMode();
    bool boundToPlayer(const void* device, uint32_t slots) const;
    void signOutDevice(const void* device, const game::Player* lead);

    SignInServices services;
    bool career = false;
    int32_t state = 0; // 2: the lead confirmed; "finished" at the next input
};

class ProfileCheckButton final : public qevo::QeUIButton {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ProfileCheckButton", parent UIButton
    static constexpr uint32_t kTag = qevo::qeFourCC("PCBT");
    enum CheckState : int32_t { kCheckIdle = 0, kWaitingForSignIn = 1, kChecking = 2, kPassed = 4 };
    explicit ProfileCheckButton(qevo::QeUIOwner* owner) : QeUIButton(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The button's properties, then "checkType" (0 to 5, 0); 22 without the game's services.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    bool press(uint32_t playersMask) override;
    void update(float frameTime) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const SignInServices& services, int32_t checkType);
    CheckState getCheckState() const { return checkState; }
    // checkType 0 and 1: a "Menu Select" from any device; true when one was handled.
    bool checkSelectPresses();
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    bool leadPressed(uint32_t device);
    void openNotLead(const game::Player& lead);
    void checkLeadUser();
    void checkSignedIn();
    void checkContentPrivilege();
    void checkLeaderboard();
    void assignWaitingSignIn();
    const void* leadLocalUser() const;

    SignInServices services;
    int32_t checkType = 0;
    CheckState checkState = kCheckIdle;
};

class SignedInProfile final : public qevo::QeUILabel {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SignedInProfile", parent UILabel
    static constexpr uint32_t kTag = qevo::qeFourCC("SIPR");
    explicit SignedInProfile(qevo::QeUIOwner* owner) : QeUILabel(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The label's properties, then "index" (0); 22 without the game's player system.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void update(float frameTime) override;
    void configure(game::PlayerSystem* players, int32_t index);
    static constexpr uint32_t kNameBytes = 128;
    // The display name of the player of local index `index`; "" when none.
    const char* getName() const { return name; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    game::PlayerSystem* players = nullptr;
    int32_t index = 0;
    char name[kNameBytes] = {};
};

class Save final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Save", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("SAVE");
    explicit Save(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~Save() override; // its save still out calls it back no more
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "save": the exclusive player's profile when its entry is the lead profile, else "finished" at once.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(const SignInServices& services);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    static void onSaveDone(void* self, qevo::QEerrno code);
    SignInServices services;
};

// "UIMarshallSignInContextButton": the bound 4-byte value is a local player index; its texts are
// signInContextText's for the game's players and the UI manager's devices.
class SignInContextMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshallSignInContextButton";
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);
};

// The sign-in prompt texts of a local player's slot: "button", "help_text" or "help_button"
// (their djb2 field ids) into `out`; empty for any other field. `localIndex` < 0: unreadable.
void signInContextText(game::PlayerSystem& players, const MenuDevices* devices, int32_t localIndex, uint32_t field,
                       qevo::QeUIString& out);

} // namespace ui
