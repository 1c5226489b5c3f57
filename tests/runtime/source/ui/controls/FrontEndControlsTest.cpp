// The front end's sign-in, options and player-list controls driven as a layout drives them:
// signals in, their updates and input passes, the devices' presses and the save system's
// completions; what they emit, the tracker's entries, the players they make, the option values
// they move and the lists they fill. The save system is a recorder whose completions the test calls.
#include "ui/controls/SignInControls.h"
#include "ui/controls/OptionsControls.h"
#include "ui/controls/PlayerListControls.h"
#include "ui/controls/MultiUserControls.h"
#include "ui/controls/PlayerMarshals.h"
#include "ui/controls/PlayerListMarshals.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "databases/DatabaseStore.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/players/GamerPictureSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveRequest.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamTestHooks.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "ui/PopupManager.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/EventAttributes.h"
#include "ui/controls/MenuDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using game::Player;
using game::PlayerSystem;
using game::ProfileSlots;

namespace {

// Four pads; a test sets this input update's presses.
class TestDevices final : public ui::MenuDevices {
public:
    // Device index, controller index and user index are the same number here, 0 to 3. Device 3
    // calls itself a keyboard, which gives the glyph and prompt tests a second kind of device.
    static constexpr uint32_t kCount = 4;
    uint32_t count() const override { return kCount; }
    // A device is known by its address alone; pad() hands tests the same pointer, so players and
    // tracker entries can be compared with it.
    const void* device(uint32_t index) const override { return &pads[index]; }
    int32_t controllerIndex(uint32_t index) const override { return int32_t(index); }
    int32_t userIndex(uint32_t index) const override { return int32_t(index); }
    const char* kindName(uint32_t index) const override { return index == 3 ? "keyboard" : "xinput_pad"; }
    bool pressed(uint32_t index, ui::MenuPress action) const override
    {
        // Each device has a bit mask with one bit per action. The index is checked first, so an
        // index past the last device reads as not pressed.
        return index < kCount && (presses[index] & (1u << uint32_t(action))) != 0;
    }
    // Presses add up and stay down until release(), so two pads can press in the same pass, and a
    // test that forgets to release presses again on the next scan.
    void press(uint32_t index, ui::MenuPress action) { presses[index] |= 1u << uint32_t(action); }
    void release() { std::fill(std::begin(presses), std::end(presses), 0u); }
    const void* pad(uint32_t index) const { return &pads[index]; }

private:
    char pads[kCount] = {};
    uint32_t presses[kCount] = {};
};

// The requests posted, each with its kind; a test completes them in order. `refuse` is the post's answer.
struct SaveRecorder {
    struct Posted {
        bool load;
        int32_t code;
        int32_t storageSlot;
        int32_t localIndex;
        const void* player;
        game::SaveRequest::Completion complete;
        void* object;
    };
    std::vector<Posted> posted;
    // With anything but QE_OK the post returns this at once and records nothing, so there is no
    // completion for the test to call.
    QEerrno refuse = QE_OK;
    static QEerrno post(void* self, const game::SaveRequest& request, bool load)
    {
        auto* recorder = static_cast<SaveRecorder*>(self);
        if (recorder->refuse != QE_OK)
            return recorder->refuse;
        // The values follow the order of Posted's fields: the request's mode is kept as code and
        // its data as player.
        recorder->posted.push_back({load, request.mode, request.storageSlot, request.localIndex, request.data,
                                    request.complete, request.completeObject});
        return QE_OK;
    }
    // A completion may post the next request before it returns and so make the vector grow. That
    // is fine here, as the function and its object have been read before the call starts. An index
    // that was not posted throws from at().
    void complete(uint32_t index, uint32_t code) { posted.at(index).complete(posted.at(index).object, QEerrno(code)); }
    std::vector<const void*> forgotten;
    // Notes only who asked to be forgotten; the posted entries stay, so a test can still look at
    // them.
    static void forget(void* self, const void* requester)
    {
        static_cast<SaveRecorder*>(self)->forgotten.push_back(requester);
    }
};

// Shared setup for the sign-in, options and player-list tests. The controls get their
// collaborators through services: the player system, UI manager, popups, devices and a recorder in
// place of the save system, each of which a test can drive by hand.
class SignInControls : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        // A fatal assertion in the rig's SetUp only leaves that function, so it is checked here
        // before anything is built on a rig that did not come up.
        if (HasFatalFailure())
            return;
        popups = std::make_unique<ui::PopupManager>(popupPool);
        users.initialise("Lead");
        services.players = &players;
        services.manager = &manager;
        services.popups = popups.get();
        services.devices = &devices;
        services.users = &users;
        // Reads the member at call time, so a test changes the event mode of a control already
        // configured by assigning mode.
        services.eventMode = [](void* self) { return static_cast<SignInControls*>(self)->mode; };
        services.eventModeContext = this;
        services.post = &SaveRecorder::post;
        services.forget = &SaveRecorder::forget;
        services.postContext = &saves;
    }
    void TearDown() override
    {
        // Controls go first, while the popups, manager and players they were given pointers to
        // still exist. The class tag is kept beside each pointer because destroy() asks for it.
        for (auto& made : controls)
            destroy(made.second, made.first);
        popups.reset();
        manager.getData().popupPendingValues.clear();
        FrontEndRig::TearDown();
        // The platform state and the ban flag belong to the whole process, so they are put back
        // after each test; otherwise one test's privilege result would carry into the next.
        steam::SteamAPI_Shutdown();
        steam::SetVACBanned(false);
    }
    // Made through the rig and destroyed at the end of the test.
    template <class Control>
    Control* make()
    {
        auto* control = FrontEndRig::make<Control>();
        // A control that could not be made is not listed, so the teardown never gets a null
        // pointer; the test checks the result itself.
        if (control != nullptr)
            controls.emplace_back(Control::kTag, control);
        return control;
    }
    // One game frame: the player system completes its sign-in, then the control updates.
    void frame(QeUINodeBase& control)
    {
        // The players come first: the control's update then sees a sign-in request completed in
        // the same frame, which is what the frame counts in the tests rely on.
        players.update(0.0f);
        control.update(1.0f / 60.0f);
    }
    // A lead in slot 0 on pad 0, its entry the lead profile of platform user 0.
    Player* makeLead()
    {
        // Builds the finished state directly, without running a sign-in. Player, pad, lead and
        // tracker entry must agree, because the controls look a player up by its device and judge
        // it by its entry's state.
        Player* lead = players.addPlayer(Player::eTypeProfile, devices.pad(0));
        players.setPad(*lead, devices.pad(0), 0, 0);
        players.setLeadPlayer();
        ProfileSlots::Entry& entry = *players.getRequestTracker().getEntry(0);
        entry = {0, ProfileSlots::kLeadProfile, devices.pad(0)};
        return lead;
    }
    std::vector<int32_t> popupIds() const
    {
        std::vector<int32_t> ids;
        // Kept in the popup manager's order from index 0, so an expected list checks the number of
        // popups as well as their ids.
        for (uint32_t i = 0; i < popups->size(); ++i)
            ids.push_back(popups->at(i)->id);
        return ids;
    }

    std::vector<std::pair<uint32_t, QeUINodeBase*>> controls; // class tag, control
    qetest::QeTestPool popupPool;
    std::unique_ptr<ui::PopupManager> popups;
    PlayerSystem players;
    ui::Manager manager;
    TestDevices devices;
    QeLocalUsers users;
    SaveRecorder saves;
    ui::SignInServices services;
    const char* mode = "freeplay";
};

// heard() gives back the signals of such a list in the order they were sent, not in the list's
// order, and takes them, so the next call reports only what came after.
const std::initializer_list<const char*> kSignInSignals = {
    "sign_in_player_1", "sign_in_player_2", "sign_out_player_1", "sign_out_player_2",
    "lead_player_1",    "finished",         "failed",            "sign_in_none"};

// The lead's sign-in: the pending pad lands in entry 0 as the lead profile, slot 0 gets its
// player, the profile load (code 3) finds no data, the first save (code 2) follows and its
// completion names the lead.
TEST_F(SignInControls, ARequiredSignInLoadsThenSavesTheLeadsProfileAndNamesTheLead)
{
    ui::SignIn* signIn = make<ui::SignIn>();
    ASSERT_NE(signIn, nullptr);
    signIn->configure(services, true);
    // The device has to be pending before "activate", which takes the pad to sign in from the
    // player system.
    players.setPendingSignInDevice(devices.pad(2), 2);
    send(*signIn, "activate");
    // Two frames are needed: the first leaves the request under way in the assigning state, the
    // second finds it completed, makes the player and posts the load.
    frame(*signIn);
    EXPECT_EQ(signIn->getState(), ui::SignIn::kAssigning);
    EXPECT_TRUE(players.isSignInBusy());
    frame(*signIn);
    EXPECT_EQ(signIn->getState(), ui::SignIn::kLoading);
    ASSERT_EQ(saves.posted.size(), 1u);
    EXPECT_TRUE(saves.posted[0].load);
    EXPECT_EQ(saves.posted[0].code, ui::kSaveCodeLeadLoad);
    // Pad 2 was set pending with user index 2, and that number is the storage slot, although the
    // player itself sits in slot 0.
    EXPECT_EQ(saves.posted[0].storageSlot, 2);
    Player* lead = players.getPlayer(0);
    EXPECT_EQ(saves.posted[0].player, lead);
    EXPECT_EQ(lead->inputDevice, devices.pad(2));
    EXPECT_EQ(manager.getData().savePromptOwner, lead);
    EXPECT_TRUE(players.hasPendingRequests());

    // The first save is posted from inside the load's completion, with no frame in between.
    saves.complete(0, game::kSaveCompletionNoData);
    ASSERT_EQ(saves.posted.size(), 2u);
    EXPECT_FALSE(saves.posted[1].load);
    EXPECT_EQ(saves.posted[1].code, ui::kSaveCodeFirstSave);
    frame(*signIn);
    EXPECT_EQ(signIn->getState(), ui::SignIn::kLoading) << "waits while the save is pending";
    // The completion releases the pending count and the prompt owner straight away, but the
    // signals and the return to idle wait for the next update.
    saves.complete(1, game::kSaveCompletionOk);
    EXPECT_FALSE(players.hasPendingRequests());
    EXPECT_EQ(manager.getData().savePromptOwner, nullptr);
    frame(*signIn);
    EXPECT_EQ(players.getLeadPlayer(), lead);
    EXPECT_EQ(heard(kSignInSignals), (std::vector<std::string>{"lead_player_1", "finished"}));
    EXPECT_EQ(signIn->getState(), ui::SignIn::kIdle);
}

// Outcomes of the lead's profile load: a cancelled load removes the player and frees the entry;
// a request the save system refuses, or drops for a full queue, is given up with "failed", the
// pending count back at 0, and the next "activate" signs in again.
TEST_F(SignInControls, AProfileLoadThatIsCancelledOrNeverQueuedEndsTheSignIn)
{
    struct Case {
        const char* what;
        QEerrno refuse;      // the post's answer
        uint32_t completion; // when the post was taken
        std::vector<std::string> expect;
    };
    // For a refused post the completion column is unused and stays 0. The last case is different:
    // the post is taken and the queue reports its lack of room later, through the completion.
    const Case cases[] = {
        {"cancelled", QE_OK, game::kSaveCompletionCancelled, {"sign_in_none"}},
        {"not ready", QE_EDOOFUS, 0, {"failed"}},
        {"no room", QE_ENOMEM, 0, {"failed"}},
        {"queue full", QE_OK, game::kSaveCompletionQueueFull, {"failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own player system, so a player or entry left by one case cannot hold
        // slot 0 in the next.
        PlayerSystem fresh;
        services.players = &fresh;
        ui::SignIn* signIn = make<ui::SignIn>();
        ASSERT_NE(signIn, nullptr);
        signIn->configure(services, true);
        saves.posted.clear();
        saves.refuse = c.refuse;
        fresh.setPendingSignInDevice(devices.pad(1), 1);
        send(*signIn, "activate");
        // Two rounds bring the sign-in to the point where it posts its load; a refused post has
        // already ended it by then.
        for (int i = 0; i < 2; ++i) {
            fresh.update(0.0f);
            signIn->update(1.0f / 60.0f);
        }
        if (c.refuse == QE_OK) {
            ASSERT_EQ(saves.posted.size(), 1u);
            saves.complete(0, c.completion);
        }
        EXPECT_EQ(heard(kSignInSignals), c.expect);
        EXPECT_FALSE(fresh.hasPendingRequests()) << "a sign-in that hangs for good";
        EXPECT_EQ(manager.getData().savePromptOwner, nullptr);
        EXPECT_EQ(signIn->getState(), ui::SignIn::kIdle);
        // Only the cancelled load cleans up after itself, so that case ends here. The others leave
        // the player and its entry, which the lines below clear by hand.
        if (c.completion == game::kSaveCompletionCancelled) {
            EXPECT_FALSE(fresh.isOccupied(0));
            EXPECT_EQ(fresh.getRequestTracker().getEntry(0)->state, ProfileSlots::kFree);
            continue;
        }
        // The second press: the player of the first is still in slot 0, so it waits there.
        saves.refuse = QE_OK;
        // The first request is dropped from the record, so the single entry expected below can
        // only come from the second press.
        saves.posted.clear();
        fresh.removePlayer(0);
        fresh.getRequestTracker().getEntry(0)->state = ProfileSlots::kFree;
        fresh.setPendingSignInDevice(devices.pad(1), 1);
        send(*signIn, "activate");
        for (int i = 0; i < 2; ++i) {
            fresh.update(0.0f);
            signIn->update(1.0f / 60.0f);
        }
        EXPECT_EQ(saves.posted.size(), 1u) << "the second press loads again";
        EXPECT_EQ(signIn->getState(), ui::SignIn::kLoading);
        // Ends the load that is still out, and the heard() after it takes whatever it sent, so the
        // next case starts with no signals waiting.
        saves.complete(0, game::kSaveCompletionOk);
        heard(kSignInSignals);
    }
    // The last case's player system is gone after the loop, so the services point back to the
    // fixture's.
    services.players = &players;
}

// Where a sign-in has nowhere to go: with every entry in use "activate" returns to idle; with
// slot 0 taken a required sign-in waits in state 2.
TEST_F(SignInControls, ASignInWithNoRoomGoesBackOrWaits)
{
    ui::SignIn* signIn = make<ui::SignIn>();
    ASSERT_NE(signIn, nullptr);
    signIn->configure(services, false);
    // Every entry gets a player state of its own, so the search for a free one finds nothing and
    // the sign-in goes back without asking the player system.
    for (uint32_t i = 0; i < ProfileSlots::kEntryCount; ++i)
        *players.getRequestTracker().getEntry(i) = {int32_t(i), ProfileSlots::kHasPlayer, devices.pad(i)};
    send(*signIn, "activate");
    frame(*signIn);
    EXPECT_EQ(signIn->getState(), ui::SignIn::kIdle);
    EXPECT_FALSE(players.isSignInBusy()) << "nothing was asked";

    PlayerSystem other;
    services.players = &other;
    signIn->configure(services, true);
    // Takes slot 0 without touching the tracker. Its entries stay free, so what holds the sign-in
    // back is the slot and not a lack of entries.
    other.addPlayer(Player::eTypeProfile, devices.pad(3));
    other.setPendingSignInDevice(devices.pad(1), 1);
    send(*signIn, "activate");
    // Four rounds are twice what a sign-in needs to reach its load, so still being in the
    // assigning state means it waits and is not merely slow.
    for (int i = 0; i < 4; ++i) {
        other.update(0.0f);
        signIn->update(1.0f / 60.0f);
    }
    EXPECT_EQ(signIn->getState(), ui::SignIn::kAssigning);
    EXPECT_TRUE(saves.posted.empty());
    services.players = &players;
}

// A second local player: the pad lands in a free entry, gets a player bound by the entry number,
// and "sign_in_player_%d" names it; a signed-out entry later removes its player.
TEST_F(SignInControls, AnotherPlayerSignsInOnTheFirstFreeEntryAndSignsOutAgain)
{
    makeLead();
    ui::SignIn* signIn = make<ui::SignIn>();
    ASSERT_NE(signIn, nullptr);
    signIn->configure(services, false);
    players.setPendingSignInDevice(devices.pad(1), 1);
    send(*signIn, "activate");
    // The signal's number is the entry index plus 1: entry 0 belongs to the lead, the pad takes
    // entry 1, and "sign_in_player_2" is sent.
    for (int i = 0; i < 3; ++i)
        frame(*signIn);
    EXPECT_EQ(heard(kSignInSignals), (std::vector<std::string>{"sign_in_player_2"}));
    Player* second = players.findPlayerByInputDevice(devices.pad(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(players.getRequestTracker().getEntry(1)->state, ProfileSlots::kHasPlayer);
    // This only marks the entry. The control's next update sees the mark, removes the player,
    // frees the entry and sends the signal.
    players.markSignedOut(devices.pad(1), false);
    frame(*signIn);
    EXPECT_EQ(heard(kSignInSignals), (std::vector<std::string>{"sign_out_player_2"}));
    EXPECT_EQ(players.findPlayerByInputDevice(devices.pad(1)), nullptr);
    EXPECT_EQ(players.getRequestTracker().getEntry(1)->state, ProfileSlots::kFree);
}

// checkType 1: another pad's press shows popup 44 with the lead's name; the lead's without the
// multiplayer privilege popup 45 and "failed"; with it both signals at the next update only.
TEST_F(SignInControls, ACheckButtonLetsTheLeadThroughOnlyWithTheMultiplayerPrivilege)
{
    makeLead();
    // Only user 0 has a name, so "Ann" in the popup must be the lead's and not that of pad 1,
    // which pressed.
    players.setLocalUserNames([](void*, int32_t user) { return user == 0 ? "Ann" : nullptr; }, nullptr);
    auto* button = make<ui::ProfileCheckButton>();
    ASSERT_NE(button, nullptr);
    button->configure(services, 1);
    const std::initializer_list<const char*> names = {"lead_profile_pressed", "logged_in_profile", "failed"};

    devices.press(1, ui::MenuPress::select);
    // True says the press was taken, even though it is answered with a refusal.
    EXPECT_TRUE(button->checkSelectPresses());
    EXPECT_EQ(popupIds(), (std::vector<int32_t>{ui::kPopupNotLeadProfile}));
    EXPECT_STREQ(manager.getData().popupPendingValues.at(0).c_str(), "Ann") << "the lead's name";
    devices.release();
    popups->clear();

    // No platform: no account, so no privilege.
    devices.press(0, ui::MenuPress::select);
    EXPECT_TRUE(button->checkSelectPresses());
    EXPECT_EQ(popupIds(), (std::vector<int32_t>{ui::kPopupNoMultiplayerPrivileges}));
    EXPECT_EQ(heard(names), (std::vector<std::string>{"failed"}));
    // Back at idle at once, so the next press is judged afresh and does not wait for an update.
    EXPECT_EQ(button->getCheckState(), ui::ProfileCheckButton::kCheckIdle);
    popups->clear();

    const std::string root = qetest::scratchDir("sign_in_privilege");
    // The data directory is moved to a scratch folder before the platform starts, which keeps what
    // it stores apart from the user's own data.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    ASSERT_TRUE(steam::SteamAPI_Init());
    // Pad 0 was not released, so this is the same press judged again, now with the platform
    // running.
    EXPECT_TRUE(button->checkSelectPresses());
    EXPECT_TRUE(heard(names).empty()) << "not in the input pass";
    EXPECT_TRUE(popupIds().empty());
    // The input pass only notes the success; update() sends both signals and clears the note, so
    // the second update stays silent.
    button->update(1.0f / 60.0f);
    EXPECT_EQ(heard(names), (std::vector<std::string>{"lead_profile_pressed", "logged_in_profile"}));
    button->update(1.0f / 60.0f);
    EXPECT_TRUE(heard(names).empty()) << "once";

    // With the platform still up, the ban alone takes the privilege away. The refusal shows in the
    // input pass itself, unlike the success, which waits for update().
    steam::SetVACBanned(true);
    EXPECT_TRUE(button->checkSelectPresses());
    EXPECT_EQ(popupIds(), (std::vector<int32_t>{ui::kPopupNoMultiplayerPrivileges}));
    EXPECT_EQ(heard(names), (std::vector<std::string>{"failed"}));
}

// "save": the exclusive player's profile is saved only from the lead profile's entry; any other
// entry finishes at once, and a refused post fails rather than waiting for good.
TEST_F(SignInControls, SaveSavesOnlyTheLeadProfileAndAnswersEveryRequest)
{
    Player* lead = makeLead();
    ui::Save* save = make<ui::Save>();
    ASSERT_NE(save, nullptr);
    save->configure(services);
    const std::initializer_list<const char*> names = {"finished", "failed"};
    // Without an exclusive player there is nothing to save for, and neither "finished" nor
    // "failed" is sent.
    send(*save, "save");
    EXPECT_TRUE(heard(names).empty()) << "no exclusive player";

    manager.setExclusivePlayer(lead);
    // The same player, but its entry is not the lead profile's: the control reports success
    // without posting anything.
    players.getRequestTracker().getEntry(0)->state = ProfileSlots::kHasPlayer;
    send(*save, "save");
    EXPECT_EQ(heard(names), (std::vector<std::string>{"finished"}));
    EXPECT_TRUE(saves.posted.empty());

    players.getRequestTracker().getEntry(0)->state = ProfileSlots::kLeadProfile;
    send(*save, "save");
    ASSERT_EQ(saves.posted.size(), 1u);
    EXPECT_EQ(saves.posted[0].code, ui::kSaveCodeSave);
    // The prompt owner is set while the save is out and cleared by the completion, or at once if
    // the post is refused.
    EXPECT_EQ(manager.getData().savePromptOwner, lead);
    EXPECT_TRUE(heard(names).empty());
    saves.complete(0, game::kSaveCompletionOk);
    EXPECT_EQ(heard(names), (std::vector<std::string>{"finished"}));
    EXPECT_EQ(manager.getData().savePromptOwner, nullptr);

    saves.refuse = QE_ENOMEM;
    send(*save, "save");
    EXPECT_EQ(heard(names), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(manager.getData().savePromptOwner, nullptr);
    manager.resetInputMode();
}

// A screen's save control that goes while its save is out has the save system forget it first,
// so the completion never reaches freed memory.
TEST_F(SignInControls, ASaveControlThatGoesIsForgottenByTheSaveSystem)
{
    Player* lead = makeLead();
    manager.setExclusivePlayer(lead);
    // Made through the factory and not through make(), which would list the control and have the
    // teardown destroy it a second time.
    QeFactory* factory = module.getUISystem()->getControlFactories()->find(ui::Save::kTag);
    ASSERT_NE(factory, nullptr);
    auto* save = static_cast<ui::Save*>(factory->create());
    ASSERT_NE(save, nullptr);
    save->configure(services);
    send(*save, "save");
    ASSERT_EQ(saves.posted.size(), 1u);
    EXPECT_TRUE(saves.forgotten.empty());
    // The address is kept as a plain pointer for comparing after the control is gone: the save
    // system is told to forget exactly the object that posted.
    const void* gone = save;
    factory->destroyNode(save);
    EXPECT_EQ(saves.forgotten, std::vector<const void*>{gone});
    manager.resetInputMode();
}

// Press start in a local mode: a new pad asks to sign in, a pad already bound does nothing,
// the lead's press finishes at the next input pass; Button 3 signs a follower's pad out.
TEST_F(SignInControls, ProfileSelectSignsNewPadsInAndTheLeadFinishes)
{
    makeLead();
    Player* second = players.addPlayer(Player::eTypeProfile, devices.pad(1));
    players.setPad(*second, devices.pad(1), 1, 1);
    *players.getRequestTracker().getEntry(1) = {1, ProfileSlots::kHasPlayer, devices.pad(1)};
    auto* select = make<ui::ProfileSelect>();
    ASSERT_NE(select, nullptr);
    select->configure(services, false);
    const std::initializer_list<const char*> names = {"sign_in", "finished"};
    // Set beforehand so that the check below shows "focus" clearing it; a value left from an
    // earlier visit would end the selection at once.
    players.selectionFinished = true;
    send(*select, "focus");
    // "focus" announces the players already signed in, entry by entry, with the lead's own signal
    // right after its sign-in.
    EXPECT_EQ(heard(kSignInSignals), (std::vector<std::string>{"sign_in_player_1", "lead_player_1", "sign_in_player_2"}));
    EXPECT_FALSE(players.selectionFinished);

    devices.press(1, ui::MenuPress::start);
    EXPECT_FALSE(select->scanDevices());
    EXPECT_TRUE(heard(names).empty()) << "a bound pad";
    devices.release();
    devices.press(2, ui::MenuPress::select);
    select->scanDevices();
    EXPECT_EQ(heard(names), (std::vector<std::string>{"sign_in"}));
    // The pad is left as the pending device, the place from which the sign-in control picks it up
    // on "activate".
    EXPECT_EQ(players.getPendingSignInDevice(), devices.pad(2));
    devices.release();

    devices.press(1, ui::MenuPress::button3);
    select->scanDevices();
    // Only the mark is made here; removing the player is the sign-in control's work in its own
    // update.
    EXPECT_EQ(players.getRequestTracker().getEntry(1)->state, ProfileSlots::kSignedOut);
    devices.release();

    devices.press(0, ui::MenuPress::start);
    // The return value turns true and the flag is set on the press itself, while the signal goes
    // out at the next scan, even with no button held.
    EXPECT_TRUE(select->scanDevices());
    EXPECT_TRUE(players.selectionFinished);
    EXPECT_TRUE(heard(names).empty()) << "the finish waits for the next input pass";
    devices.release();
    EXPECT_TRUE(select->scanDevices());
    EXPECT_EQ(heard(names), (std::vector<std::string>{"finished"}));

    // Pad 3 is free and would ask to sign in under free play; in a mode that is not a local one
    // its press is ignored.
    mode = "some_other_mode";
    devices.press(3, ui::MenuPress::start);
    EXPECT_FALSE(select->scanDevices());
    EXPECT_TRUE(heard(names).empty());
}

// The prompt texts of each local slot by who holds it.
TEST_F(SignInControls, EachSlotsPromptFollowsWhoHoldsIt)
{
    struct Case {
        int32_t local;
        const char* field;
        const char* text;
    };
    // One string serves every case, so an expected "" after a case with text also checks that the
    // old text was cleared.
    QeUIString text;
    const Case withoutLead[] = {{0, "button", "lng_hud_msg_start"}, {1, "help_text", ""}};
    for (const Case& c : withoutLead) {
        ui::signInContextText(players, &devices, c.local, qeUIHashName(c.field), text);
        EXPECT_STREQ(text.c_str(), c.text) << c.local << c.field;
    }
    makeLead();
    Player* pad = players.addPlayer(Player::eTypeProfile, devices.pad(1));
    players.setPad(*pad, devices.pad(1), 1, 1);
    Player* keys = players.addPlayer(Player::eTypeProfile, devices.pad(3));
    players.setPad(*keys, devices.pad(3), 2, 2);
    // Slot 1 is held by a pad and slot 2 by the keyboard, which is why their help buttons differ.
    // Slot 3 is empty; the index -1 and the unknown field "other" give no text instead of failing.
    const Case cases[] = {
        {0, "button", "lng_hud_msg_start"}, {0, "help_text", ""},  {0, "help_button", ""},
        {1, "button", "lng_co_ready"},      {1, "help_text", "lng_sis_dropout"}, {1, "help_button", "D"},
        {2, "help_button", "a"},            {3, "button", ""},     {-1, "button", ""},
        {1, "other", ""},
    };
    for (const Case& c : cases) {
        ui::signInContextText(players, &devices, c.local, qeUIHashName(c.field), text);
        EXPECT_STREQ(text.c_str(), c.text) << c.local << c.field;
    }
    text.release();
}

// The options screen over the lead as the exclusive player, a display the test sets and the
// application's messages recorded.
class OptionsScreen : public SignInControls {
protected:
    void SetUp() override
    {
        SignInControls::SetUp();
        lead = makeLead();
        manager.setExclusivePlayer(lead);
        // The index in this list is the value of the resolution option: 1 is 1280 x 720, the size
        // the test's display starts at, and 2 is 1920 x 1080.
        const ui::Resolution modes[] = {{1024, 768}, {1280, 720}, {1920, 1080}};
        setModes(modes, 3);
        // Copied after the base SetUp has filled services, so the options post their saves to the
        // same recorder as the sign-in controls.
        options.game = services;
        // Reads the member at each call. Applying a mode does not change it, so a test that wants
        // another current display assigns it.
        options.currentDisplay = [](void* self) { return static_cast<OptionsScreen*>(self)->display; };
        options.postApplication = [](void* self, const QeMessage& message, bool windowSize) {
            auto* test = static_cast<OptionsScreen*>(self);
            // The flag says which message this is, and the cast to the window size message is
            // valid only when it is set. Other messages are accepted and not recorded.
            if (windowSize) {
                const auto& change = static_cast<const QeWindowSizeChangeMessage&>(message);
                test->windowChanges.push_back({change.width, change.height, change.fullscreen != 0});
            }
            return QE_OK;
        };
        options.storeDisplay = [](void* self, const ui::DisplayMode& mode) { static_cast<OptionsScreen*>(self)->stored = mode; };
        options.context = this;
        control = make<ui::OptionsControl>();
        ASSERT_NE(control, nullptr);
        // The 3 is the time in seconds before an unconfirmed display change is taken back; the
        // confirmation popup shows it as "3".
        control->configure(options, 3.0f);
        send(*control, "reset");
    }
    void TearDown() override
    {
        manager.resetInputMode();
        SignInControls::TearDown();
    }
    void setModes(const ui::Resolution* modes, uint32_t count)
    {
        ui::ManagerData& data = manager.getData();
        data.resolutions.fill(modes, count);
        // Worked out from the list just filled, so the two cannot disagree; an empty list gives
        // -1.
        data.defaultResolution = data.resolutions.defaultIndex();
    }
    void seconds(float total)
    {
        // The small margin keeps rounding in the running sum from adding a step: 2.5 s gives 25
        // updates and 1.0 s gives 10.
        for (float t = 0.0f; t + 1e-4f < total; t += 0.1f)
            control->update(0.1f);
    }

    Player* lead = nullptr;
    ui::OptionsServices options;
    ui::OptionsControl* control = nullptr;
    ui::DisplayMode display{1280, 720, true};
    std::vector<ui::DisplayMode> windowChanges;
    ui::DisplayMode stored;
};

const std::initializer_list<const char*> kOptionsSignals = {
    "finish_t_main", "finish_t_pause", "res_reverted", "show_res_confirm",
    "no_overlay",    "enable_bright",  "disable_bright", "saving"};

// Leaving without changes finishes at once, to the screen the options came from.
TEST_F(OptionsScreen, RevertWithoutChangesFinishesToItsScreen)
{
    send(*control, "revert");
    EXPECT_EQ(heard(kOptionsSignals), (std::vector<std::string>{"finish_t_main"}));
    // Remembers where the options were opened from, and "revert" then names that screen in its
    // finish signal.
    send(*control, "set_f_pause");
    send(*control, "revert");
    EXPECT_EQ(heard(kOptionsSignals), (std::vector<std::string>{"finish_t_pause"}));
    send(*control, "open_mic");
    EXPECT_EQ(heard(kOptionsSignals), (std::vector<std::string>{"no_overlay"})) << "the stand-in has no overlay";
}

// The screen's sliders have their steps from the start, so a commit right after the load gives
// the lead's levels back as they were, and a slider step moved on the screen becomes its level.
TEST_F(OptionsScreen, ACommitAfterTheLoadKeepsTheLeadsLevels)
{
    game::GameOptionsProfileComponent* saved = lead->getGameOptions();
    ASSERT_NE(saved, nullptr);
    // A slider position is ten times the level: 0.7 loads as 7 and 0.5 as 5, and position 4 is
    // saved as 0.4. The music slider goes with level 0 and the effects slider with level 1.
    saved->audioLevels[0] = 0.7f;
    saved->audioLevels[1] = 1.0f;
    saved->brightness = 0.5f;
    send(*control, "load");
    ui::ManagerData& data = manager.getData();
    EXPECT_EQ(data.musicVolume.position, 7u);
    EXPECT_EQ(data.brightness.position, 5u);
    send(*control, "commit");
    EXPECT_FLOAT_EQ(saved->audioLevels[0], 0.7f);
    EXPECT_FLOAT_EQ(saved->audioLevels[1], 1.0f);
    EXPECT_FLOAT_EQ(saved->brightness, 0.5f);
    // Moves the slider as the screen would, in the shared data; the profile keeps its old level
    // until "commit" copies it over.
    data.effectsVolume.position = 4;
    send(*control, "commit");
    EXPECT_FLOAT_EQ(saved->audioLevels[1], 0.4f);
}

// The video defaults are windowed at 1280 x 720: from full screen at that size it is still a change.
TEST_F(OptionsScreen, TheVideoDefaultsFromFullScreenAreADisplayChange)
{
    // The test's display is full screen at 1280 x 720, so both options load as 1. The defaults
    // then change only the first of them, and that alone counts as a display change.
    send(*control, "load");
    EXPECT_EQ(manager.getData().display, 1);
    EXPECT_EQ(manager.getData().resolution, 1) << "the current size's entry";
    send(*control, "default_video");
    EXPECT_TRUE(control->isDisplayChangePending());
    EXPECT_EQ(manager.getData().display, 0);
    EXPECT_EQ(manager.getData().resolution, 1);
    send(*control, "save");
    EXPECT_EQ(manager.getData().savePromptOwner, lead) << "the change asks first";
    EXPECT_STREQ(manager.getData().popupPendingValues.at(0).c_str(), "3");
    // No one answers the confirmation in this test, so the owner is cleared by hand and does not
    // outlast it.
    manager.getData().savePromptOwner = nullptr;
}

// A confirmation nobody answers: the new mode is applied, and after resRevertTime seconds the
// remembered one comes back with "res_reverted".
TEST_F(OptionsScreen, AnUnansweredDisplayChangeRevertsAfterItsTime)
{
    send(*control, "load");
    // Chooses a window (0) at entry 2, 1920 x 1080, so both the size and the mode differ from the
    // display that has to come back.
    manager.getData().display = 0;
    manager.getData().resolution = 2;
    // "commit" only finds that the display would change; the window is not touched until
    // "commit_res".
    send(*control, "commit");
    EXPECT_TRUE(control->isDisplayChangePending());
    send(*control, "commit_res");
    EXPECT_EQ(heard(kOptionsSignals), (std::vector<std::string>{"show_res_confirm"}));
    ASSERT_EQ(windowChanges.size(), 1u);
    EXPECT_EQ(windowChanges[0].width, 1920u);
    EXPECT_FALSE(windowChanges[0].fullscreen);
    EXPECT_EQ(stored.width, 1920u);
    seconds(2.5f);
    EXPECT_TRUE(heard(kOptionsSignals).empty()) << "still waiting";
    // This brings the wait to 3.5 s, past the limit of 3 s, so the remembered mode is sent as a
    // second window change and the options go back to it.
    seconds(1.0f);
    EXPECT_EQ(heard(kOptionsSignals), (std::vector<std::string>{"res_reverted", "enable_bright"}));
    ASSERT_EQ(windowChanges.size(), 2u);
    EXPECT_EQ(windowChanges[1].width, 1280u);
    EXPECT_TRUE(windowChanges[1].fullscreen);
    EXPECT_EQ(manager.getData().display, 1);
    EXPECT_EQ(manager.getData().resolution, 1);
    manager.getData().savePromptOwner = nullptr;
    manager.getData().popupShownValues.clear();
}

// With no mode of at least 800 x 600 there is no resolution to choose: "load" leaves -1 and
// "commit_res" applies nothing.
TEST_F(OptionsScreen, WithoutResolutionsTheChoiceStaysNone)
{
    setModes(nullptr, 0);
    ASSERT_EQ(manager.getData().defaultResolution, -1);
    send(*control, "load");
    EXPECT_EQ(manager.getData().resolution, -1);
    // Neither signal may use -1 as an index into the empty list, so no window change is sent.
    send(*control, "commit");
    send(*control, "commit_res");
    EXPECT_TRUE(windowChanges.empty());
    send(*control, "revert_res_change");
    EXPECT_EQ(manager.getData().resolution, -1);
    manager.getData().savePromptOwner = nullptr;
    manager.getData().popupShownValues.clear();
}

// A save of changed options posts the profile save; "cancel_save_transition" takes the finish of
// that save's completion only.
TEST_F(OptionsScreen, ASaveFinishesOnItsCompletionUnlessItsTransitionWasCancelled)
{
    send(*control, "default_controls");
    send(*control, "reset");
    send(*control, "default_audio");
    // The audio default goes straight into the lead's profile, without a "commit".
    EXPECT_EQ(lead->getGameOptions()->audioLevels[0], 1.0f);
    // Makes the current display match the chosen options, a window at entry 1. With no display
    // change to confirm, "save" goes directly to the profile save.
    display = {1280, 720, false};
    manager.getData().display = 0;
    manager.getData().resolution = 1;
    send(*control, "commit");
    EXPECT_FALSE(control->isDisplayChangePending());
    send(*control, "save");
    ASSERT_EQ(saves.posted.size(), 1u);
    EXPECT_EQ(saves.posted[0].code, ui::kSaveCodeSave);
    EXPECT_EQ(heard(kOptionsSignals), (std::vector<std::string>{"saving"}));
    // Sent while the save is out: the completion then stays silent. The second save below sends
    // its finish again, so the cancel holds for one completion only.
    send(*control, "cancel_save_transition");
    saves.complete(0, game::kSaveCompletionOk);
    EXPECT_TRUE(heard(kOptionsSignals).empty());
    send(*control, "commit");
    send(*control, "save");
    ASSERT_EQ(saves.posted.size(), 2u);
    saves.complete(1, game::kSaveCompletionOk);
    EXPECT_EQ(heard(kOptionsSignals), (std::vector<std::string>{"saving", "finish_t_main"}));
}

TEST(OptionsMarshals, TogglesResolutionsAndControllerPictures)
{
    struct Case {
        int32_t value;
        const char* field;
        bool answers;
        const char* text;
    };
    // Two ways to meet a value out of range: "win_full" answers with an empty text, while
    // "ptt_wispeak" does not answer and leaves the text pointer unset. That is why the text is
    // compared only after an answer.
    const Case cases[] = {
        {0, "vibrate_on_off", true, "lng_settings_vibration_off"},
        {1, "on_off", true, "lng_on"},
        {0, "en_dis_able", true, "lng_off"},
        {1, "win_full", true, "lng_settings_video_fullscreen"},
        {2, "win_full", true, ""},
        {1, "ptt_wispeak", true, "lng_settings_audio_voice_activation_push"},
        {2, "ptt_wispeak", false, nullptr}, // the element keeps its text
    };
    for (const Case& c : cases) {
        const char* text = nullptr;
        EXPECT_EQ(ui::optionsToggleText(c.value, qeUIHashName(c.field), &text), c.answers) << c.field << c.value;
        if (c.answers) {
            EXPECT_STREQ(text, c.text) << c.field << c.value;
        }
    }
    EXPECT_STREQ(ui::controllerPictureName("xinput_wheel"), "Controler.Wheel");
    // A kind without a picture gives null and not an empty name, so callers have to check it.
    EXPECT_EQ(ui::controllerPictureName("dinput"), nullptr);
}

// Twelve players in two teams of six; slot 9 is a computer driver, which its team keeps behind
// its humans.
class PlayerLists : public SignInControls {
protected:
    void SetUp() override
    {
        SignInControls::SetUp();
        listServices.players = &players;
        listServices.manager = &manager;
        // The callbacks here cast to PlayerLists, so context must be this class's own pointer and
        // they cannot be mixed with callbacks that expect another object.
        listServices.eventMode = [](void* self) { return static_cast<PlayerLists*>(self)->mode; };
        listServices.hasLobby = [](void* self) { return !static_cast<PlayerLists*>(self)->lobby.empty(); };
        // Positions are read one after the other until the callback refuses, so the vector's
        // length is the lobby's size and an empty vector means no lobby.
        listServices.lobbyMember = [](void* self, uint32_t position, uint16_t* id) {
            const auto& members = static_cast<PlayerLists*>(self)->lobby;
            if (position >= members.size())
                return false;
            *id = members[position];
            return true;
        };
        listServices.lobbyReady = [](void* self) { return static_cast<PlayerLists*>(self)->lobbyReady; };
        listServices.isHost = [](void*) { return true; };
        listServices.context = this;
    }
    void makeTeams()
    {
        players.getGroups().setTeamMode(1);
        for (uint32_t slot = 0; slot < 12; ++slot) {
            Player* player = players.addPlayer(slot == 9 ? Player::eTypeAI : Player::eTypeRemote, nullptr);
            // Ids start at 100, apart from the slot numbers, so an id taken for a slot would show
            // up.
            player->playerId = uint16_t(100 + slot);
        }
    }
    std::vector<int32_t> slots(const ui::SharedPlayerList& list) const
    {
        std::vector<int32_t> out;
        // An empty entry becomes -1, which tells a list with a gap at its end from one that is
        // simply shorter.
        for (uint32_t i = 0; i < list.size(); ++i)
            out.push_back(list.at(i) != nullptr ? int32_t(list.at(i)->slotIndex) : -1);
        return out;
    }

    ui::PlayerListServices listServices;
    std::vector<uint16_t> lobby;
    bool lobbyReady = false;
};

TEST_F(PlayerLists, ATeamEventListsItsTeamsByTheFilters)
{
    makeTeams();
    // Slots 0 to 5 form team 0 and slots 6 to 11 team 1. Slot 9 belongs to team 1, which is why it
    // comes after 11 in the lists below.
    ASSERT_EQ(players.getGroups().getTeamCount(), 2u);
    ASSERT_EQ(players.findTeamOfSlot(9), 1);
    ui::SharedPlayerList list;
    ui::fillPlayerList(listServices, {}, false, list);
    EXPECT_EQ(slots(list), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 9})) << "in team order";
    ui::fillPlayerList(listServices, {false, true}, false, list);
    EXPECT_EQ(slots(list), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, -1})) << "human only: an empty entry";
    // Slot 2 is in team 0, so giving the advantage away removes that whole team from the list.
    // What remains is team 1 without slot 9, and here the computer driver leaves no empty entry
    // behind.
    players.getPlayer(2)->advantageGift = 1;
    ui::fillPlayerList(listServices, {true, false}, false, list);
    EXPECT_EQ(slots(list), (std::vector<int32_t>{6, 7, 8, 10, 11})) << "the gifter's team skipped, the computer left out";
}

TEST_F(PlayerLists, FreePlayListsTheUsedSlotsAndOtherModesNothing)
{
    for (int i = 0; i < 6; ++i)
        players.addPlayer(Player::eTypeProfile, nullptr);
    // Leaves slots 0, 1 and 5 in use, so the list has to search beyond the gap instead of stopping
    // at the first empty slot or at the player count.
    for (uint32_t slot : {2u, 3u, 4u})
        players.removePlayer(slot);
    ui::SharedPlayerList list;
    mode = "freeplay";
    ui::fillPlayerList(listServices, {}, false, list);
    EXPECT_EQ(slots(list), (std::vector<int32_t>{0, 1, 5}));
    mode = "career";
    // The list still holds the three players of the first fill, so an empty result also shows that
    // a fill clears it.
    ui::fillPlayerList(listServices, {}, false, list);
    EXPECT_TRUE(slots(list).empty());
}

// "players_changed" when a position holds another player, remote players included (they all
// have local index -1); "all_players_ready" once until the next "activate".
TEST_F(PlayerLists, ThePopulateControlSignalsChangesAndReadinessOnce)
{
    const std::initializer_list<const char*> signals = {"players_changed", "all_players_ready"};
    for (int i = 0; i < 3; ++i)
        players.addPlayer(Player::eTypeRemote, nullptr)->playerId = uint16_t(200 + i);
    auto* populate = make<ui::PlayerListPopulate>();
    ASSERT_NE(populate, nullptr);
    populate->configure(listServices, {});
    send(*populate, "activate");
    // The lobby names players by id, and the control has to find their slots.
    lobby = {200, 201};
    populate->update(1.0f / 60.0f);
    EXPECT_EQ(heard(signals), (std::vector<std::string>{"players_changed"}));
    populate->update(1.0f / 60.0f);
    EXPECT_TRUE(heard(signals).empty()) << "the same players";
    // The length stays 2 and only the id at position 1 changes. Comparing sizes or local indices
    // would miss it, as both remote players have the same local index.
    lobby = {200, 202};
    populate->update(1.0f / 60.0f);
    EXPECT_EQ(heard(signals), (std::vector<std::string>{"players_changed"})) << "another remote player at position 1";

    lobbyReady = true;
    populate->update(1.0f / 60.0f);
    populate->update(1.0f / 60.0f);
    EXPECT_EQ(heard(signals), (std::vector<std::string>{"all_players_ready"}));
    // "activate" forgets both the readiness already signalled and the players last seen, so one
    // update sends both signals again although nothing changed.
    send(*populate, "activate");
    populate->update(1.0f / 60.0f);
    EXPECT_EQ(heard(signals), (std::vector<std::string>{"all_players_ready", "players_changed"}));
    // The shared list outlives the test, so it is cleared before its pointers would lead to
    // players that are gone.
    ui::sharedPlayerList().clear();
}

// "pl_results" is the shared list's own cursor: published once, it follows what a populate
// control puts in the list and stays within it.
TEST_F(PlayerLists, TheSharedListIsPublishedAsPlResultsAndFollowsItsFill)
{
    for (int i = 0; i < 6; ++i)
        players.addPlayer(Player::eTypeProfile, nullptr);
    for (uint32_t slot : {2u, 3u, 4u})
        players.removePlayer(slot);
    mode = "freeplay";
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    ui::SharedPlayerSelection& selection = ui::sharedPlayerSelection();
    ASSERT_EQ(ui::publishSharedPlayerList(), QE_OK);
    ASSERT_EQ(ui::publishSharedPlayerList(), QE_OK) << "already published";
    EXPECT_EQ(registry.find("pl_results"), &selection);
    auto* populate = make<ui::PlayerListPopulate>();
    ASSERT_NE(populate, nullptr);
    populate->configure(listServices, {});
    // "activate" empties the list and the next update fills it, so the cursor has no current entry
    // in between.
    send(*populate, "activate");
    EXPECT_EQ(selection.count(), 0u);
    EXPECT_EQ(selection.getCurrent(), nullptr);
    populate->update(1.0f / 60.0f);
    ASSERT_EQ(selection.count(), 3u);
    // The list holds three players, so index 9 is brought down to the last one, 2.
    selection.setIndex(9);
    EXPECT_EQ(selection.getIndex(), 2u) << "kept within the list";
    ASSERT_NE(selection.getCurrent(), nullptr);
    // The cursor gives the address of the list's entry, itself a pointer to the player, hence the
    // second dereference. Entry 2 is the player in slot 5.
    EXPECT_EQ(*static_cast<Player* const*>(selection.getCurrent()), players.getPlayer(5));
    EXPECT_FALSE(selection.next()) << "the list does not wrap";
    // Registry, list and cursor are shared by the whole process, so the name is taken back and the
    // cursor returned to 0 for the tests that follow.
    registry.removeSelection(&selection);
    ui::sharedPlayerList().clear();
    selection.setIndex(0);
}

// Three local players, a remote player and a computer driver: "activate" counts the local ones.
TEST_F(SignInControls, NumberOfLocalPlayersSignalsEachCountUpToTheLocalPlayers)
{
    auto* counter = make<ui::NumberOfLocalPlayers>();
    ASSERT_NE(counter, nullptr);
    counter->configure(&players);
    // Added first, so that counting every player and not just the local ones would already show in
    // the round with no local players.
    players.addPlayer(Player::eTypeRemote, nullptr);
    players.addPlayer(Player::eTypeAI, nullptr);
    const std::initializer_list<const char*> names = {"one_player", "two_player", "three_player", "four_player"};
    const std::vector<std::string> all = {"one_player", "two_player", "three_player", "four_player"};
    for (uint32_t locals = 0; locals <= 4; ++locals) {
        if (locals > 0)
            players.addPlayer(Player::eTypeProfile, devices.pad(locals - 1));
        send(*counter, "activate");
        // The signals add up: two local players send "one_player" and then "two_player". With
        // none, the range is empty and nothing may be heard.
        EXPECT_EQ(heard(names), std::vector<std::string>(all.begin(), all.begin() + locals)) << locals;
    }
    send(*counter, "deactivate");
    EXPECT_TRUE(heard(names).empty()) << "only \"activate\" counts";
}

// A node that keeps the "quadrant" of every "heard" it receives.
class QuadrantProbe final : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qeFourCC("QPRB");
    explicit QuadrantProbe(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return typeInfo.getClassName(); }
    uint32_t typeTag() const override { return kTag; }
    void onLinkEvent(const QeUIPin& pin, QeUINodeBase*, QeUINodeBase*, uint32_t) override
    {
        // An event without attributes or without a readable "quadrant" is not recorded, and
        // neither is one beyond the eighth, so a failure shows as a short list.
        int32_t quadrant = -1;
        if (pin.toPin == qeUIHashName("heard") && pin.attributes != nullptr && count < 8 &&
            ui::readEventInt(pin.attributes, qeUIAttributesSize(pin.attributes), qeUIHashName("quadrant"), &quadrant) == QE_OK)
            quadrants[count++] = quadrant;
    }
    // Empties the record as it returns it, so each check sees only the presses since the one
    // before.
    std::vector<int32_t> take()
    {
        std::vector<int32_t> out(quadrants, quadrants + count);
        count = 0;
        return out;
    }

private:
    int32_t quadrants[8] = {};
    uint32_t count = 0;
};
const QeObjectTypeInfo QuadrantProbe::typeInfo("QuadrantProbe", "QuadrantProbe", &QeUIControl::typeInfo);

// Local players 0 and 1 on pads 0 and 2 press in one update: a "pressed" each, carrying its own
// quadrant, and only while that player is active.
TEST_F(SignInControls, AMultiUserButtonServesEachActivePlayerOnItsOwnPad)
{
    makeLead();
    // Pad 2 is held by local player 1, so pad number and quadrant differ and an expected 1 can
    // only be the local index.
    Player* second = players.addPlayer(Player::eTypeProfile, devices.pad(2));
    players.setPad(*second, devices.pad(2), 2, 2);
    ASSERT_EQ(second->getLocalIndex(), 1);
    // The class must be known to the module before make() can create a probe.
    ASSERT_EQ(ui::registerControlClass<QuadrantProbe>(module, 0), QE_OK);
    auto* button = make<ui::MultiUserButton>();
    auto* probe = make<QuadrantProbe>();
    ASSERT_TRUE(button != nullptr && probe != nullptr);
    button->configure(services);
    // The link below finds its target by id, so the probe needs one before the pin is added.
    ASSERT_EQ(probe->setId(0x51505242u), QE_OK);
    const uint32_t ids[] = {qeUIHashName("quadrant")};
    const QeUIAttributeType types[] = {QeUIAttributeType::ui32};
    uint8_t* outgoing = nullptr;
    // This block is built with the module's allocator and handed to the link. The incoming one
    // comes from the test's own pool and is freed by the test at the end.
    ASSERT_EQ(qeUIBuildAttributes(module.getAllocator(), ids, types, 1, &outgoing), QE_OK);
    ASSERT_EQ(dispatcher->addPin(button->getEventLinks(), QeUILink::Kind::event, qeUIHashName("pressed"),
                                 qeUIHashName("heard"), probe->getId(), outgoing),
              QE_OK);
    qetest::QeTestPool blocks;
    uint8_t* incoming = nullptr;
    ASSERT_EQ(qeUIBuildAttributes(blocks, ids, types, 1, &incoming), QE_OK);
    // Calls the button as a link would. A negative quadrant sends the signal without attributes,
    // and the button must then leave its flags alone.
    const auto signal = [&](const char* name, int32_t quadrant) {
        QeUIPin pin;
        pin.set(qeUIHashName(name), button->getId());
        if (quadrant >= 0) {
            ASSERT_EQ(qeUISetAttribute(incoming, ids[0], QeUIAttributeType::ui32, &quadrant), QE_OK);
            pin.attributes = incoming;
        }
        button->onLinkEvent(pin, nullptr, button, 0);
        pin.attributes = nullptr; // the pin does not own the test's block
    };
    // Both pads are down during a single scan and released after it, so two recorded quadrants
    // mean that one scan served both players.
    const auto pressBoth = [&]() {
        devices.press(0, ui::MenuPress::select);
        devices.press(2, ui::MenuPress::select);
        button->scanDevices();
        devices.release();
        return probe->take();
    };

    EXPECT_TRUE(pressBoth().empty()) << "nobody active";
    signal("activate", -1);
    EXPECT_FALSE(button->isActive(0)) << "without a quadrant no flag changes";
    signal("activate", 0);
    signal("activate", 1);
    signal("activate", 3); // no local player 3
    EXPECT_FALSE(button->isActive(3));
    EXPECT_EQ(pressBoth(), (std::vector<int32_t>{0, 1}));
    signal("deactivate", 0);
    EXPECT_EQ(pressBoth(), (std::vector<int32_t>{1}));
    // Player 1 is still active here, but pad 1 is not its pad, so the scan must not mistake a pad
    // number for a player number.
    devices.press(1, ui::MenuPress::select); // a pad nobody holds
    button->scanDevices();
    devices.release();
    EXPECT_TRUE(probe->take().empty());
    blocks.deallocate(incoming);
}

// One player's texts, by the player itself and by local index: the label counts from 1 (also for
// an index nobody holds), the page buttons follow the device's kind, a player without one has none.
TEST_F(SignInControls, ThePlayerMarshalsTextsFollowThePlayerAndItsDevice)
{
    Player* lead = makeLead(); // pad 0, local index 0
    Player* second = players.addPlayer(Player::eTypeProfile, devices.pad(3));
    players.setPad(*second, devices.pad(3), 3, 3); // the keyboard, local index 1
    Player* padless = players.addPlayer(Player::eTypeRemote, nullptr);
    ASSERT_EQ(second->getLocalIndex(), 1);
    // Only the players and devices are set. Without a driver content the "driver" field below
    // answers with an empty text.
    const ui::PlayerMarshalServices marshal{&players, &devices};
    // The expected names are asked of the player system itself, so the cases do not depend on how
    // it forms a name.
    const auto displayName = [&](const Player& player) {
        char name[64] = {};
        players.getDisplayName(player, name, sizeof(name));
        return std::string(name);
    };
    const auto read = [](auto fill) {
        QeUIString text;
        // Text is put in first, so an empty result means the function cleared the string.
        text.assign("left over");
        fill(text);
        std::string out = text.c_str();
        text.release();
        return out;
    };
    struct SlotCase {
        const Player* player;
        const char* field;
        std::string text;
    };
    const SlotCase slotCases[] = {
        {lead, "label", "lng_player1"},      {second, "label", "lng_player2"},   {lead, "name", displayName(*lead)},
        {lead, "page_left_button", "G"},     {lead, "page_right_button", "H"},   {second, "page_left_button", "c"},
        {second, "page_right_button", "d"},  {padless, "page_left_button", ""},  {lead, "driver", ""},
        {nullptr, "label", ""},
    };
    for (const SlotCase& c : slotCases) {
        EXPECT_EQ(read([&](QeUIString& out) { ui::playerSlotText(marshal, c.player, qeUIHashName(c.field), out); }), c.text)
            << c.field;
    }
    struct IndexCase {
        int32_t index;
        const char* field;
        std::string text;
    };
    // No one holds index 3: its label is still made from the number, 3 + 1 = 4, while its name is
    // empty.
    const IndexCase indexCases[] = {
        {1, "label", "lng_player2"}, {1, "name", displayName(*second)}, {3, "label", "lng_player4"}, {3, "name", ""},
    };
    for (const IndexCase& c : indexCases) {
        EXPECT_EQ(read([&](QeUIString& out) { ui::playerIndexText(marshal, c.index, qeUIHashName(c.field), out); }), c.text)
            << c.index << " " << c.field;
    }
    // The light is numbered from 1 as well, so index 2 gives PlayerLed.3 although no local player
    // holds it.
    EXPECT_EQ(ui::playerIndexPicture(marshal, 2, qeUIHashName("led")), qeUIHashName("PlayerLed.3"));
    EXPECT_EQ(ui::playerIndexPicture(marshal, 2, qeUIHashName("banner")), qeUIHashName(""));

    // By viewport: the local player of that rank, nothing for a viewport nobody has.
    players.assignTeamSlots();
    // Unlike the lookup by index, a viewport without a player gives no label and no light, and -1
    // is accepted as one more empty viewport.
    const IndexCase viewportCases[] = {
        {1, "label", "lng_player2"}, {1, "name", displayName(*second)}, {2, "label", ""}, {-1, "name", ""},
    };
    for (const IndexCase& c : viewportCases) {
        EXPECT_EQ(read([&](QeUIString& out) { ui::playerViewportText(marshal, c.index, qeUIHashName(c.field), out); }),
                  c.text)
            << "viewport " << c.index << " " << c.field;
    }
    EXPECT_EQ(ui::playerViewportPicture(marshal, 1, qeUIHashName("led")), qeUIHashName("PlayerLed.2"));
    EXPECT_EQ(ui::playerViewportPicture(marshal, 2, qeUIHashName("led")), qeUIHashName(""));
}

// A player's driver by its entry in the driver content: the name as text, "DriverPortraits.<name>"
// as the portrait by local index and by viewport; no choice, or one the content does not hold,
// shows neither. A local player with its gamer-picture flag shows its platform picture instead,
// "DriverPortraits.Null" until that is loaded.
TEST_F(SignInControls, APlayersDriverNamesItsTextAndPortrait)
{
    dbtest::ContentValues values;
    // The choice is an index into these records in order: 0 is ann and 1 is bob, so 2 is the first
    // value past the end.
    values.load({"collection driver_info DriverInfo\n  record ann\n  end\n  record bob\n  end\nend\n"});
    qetest::QeTestPool storePool;
    game::DatabaseStore store(storePool, game::LocalisedTextLookup{nullptr, nullptr});
    Player* lead = makeLead(); // local index 0
    players.assignTeamSlots();
    ui::PlayerMarshalServices marshal{&players, &devices};
    marshal.store = &store;
    const auto driverText = [&](const ui::PlayerMarshalServices& from) {
        QeUIString text;
        ui::playerSlotText(from, lead, qeUIHashName("driver"), text);
        std::string out = text.c_str();
        text.release();
        return out;
    };
    struct Case {
        int32_t choice;
        const char* name; // "" for none
    };
    const Case cases[] = {{1, "bob"}, {0, "ann"}, {2, ""}, {-1, ""}, {Player::kNoDriver, ""}};
    for (const Case& c : cases) {
        lead->driverChoice = c.choice;
        // The joined name is a temporary that lives until the end of this statement, long enough
        // for the hash to be taken from it.
        const uint32_t portrait = qeUIHashName(c.name[0] != '\0' ? (std::string("DriverPortraits.") + c.name).c_str() : "");
        EXPECT_EQ(driverText(marshal), c.name) << c.choice;
        EXPECT_EQ(ui::playerIndexPicture(marshal, 0, qeUIHashName("driver")), portrait) << c.choice;
        EXPECT_EQ(ui::playerViewportPicture(marshal, 0, qeUIHashName("driver")), portrait) << c.choice;
    }
    lead->driverChoice = 1;
    EXPECT_EQ(ui::playerIndexPicture(marshal, 1, qeUIHashName("driver")), qeUIHashName("")) << "nobody at index 1";

    // A local player showing its platform picture: the empty portrait until the picture is loaded.
    lead->gamerPicture = 1;
    const uint32_t nullPortrait = qeUIHashName("DriverPortraits.Null");
    EXPECT_EQ(ui::playerIndexPicture(marshal, 0, qeUIHashName("driver")), nullPortrait) << "no picture system";
    game::GamerPictureSystem pictures;
    // Set only after the check without a picture system, which must give the same empty portrait
    // as a picture still being fetched.
    marshal.pictures = &pictures;
    game::GamerPictureSlot* slot = pictures.getSlot(lead->slotIndex);
    ASSERT_NE(slot, nullptr);
    slot->fetchState = game::GAMER_PICTURE_REQUESTED;
    // The picture's name is made from this number and not from the player's slot, so 5, which the
    // lead's slot is not, tells the two apart.
    slot->playerIndex = 5;
    EXPECT_EQ(ui::playerViewportPicture(marshal, 0, qeUIHashName("driver")), nullPortrait) << "still fetching";
    slot->fetchState = game::GAMER_PICTURE_LOADED;
    EXPECT_EQ(ui::playerIndexPicture(marshal, 0, qeUIHashName("driver")), qeUIHashName("GamerPics.5"));
    EXPECT_EQ(ui::playerViewportPicture(marshal, 0, qeUIHashName("driver")), qeUIHashName("GamerPics.5"));
    // The driver choice is still 1 from above, so the portrait goes back to bob as soon as the
    // flag is off.
    lead->gamerPicture = 0;
    EXPECT_EQ(ui::playerIndexPicture(marshal, 0, qeUIHashName("driver")), qeUIHashName("DriverPortraits.bob"))
        << "without the flag, the driver's portrait";

    marshal.store = nullptr;
    EXPECT_EQ(driverText(marshal), "") << "no content, no driver";
}

// The viewport's player's slogan and banner are those chosen in its profile: the slogan entry's
// text, the banner picture's texture in its plain and light forms (its name where a form has no
// texture); no choice, or one outside the content, shows nothing.
TEST_F(SignInControls, AViewportShowsTheSloganAndBannerChosenInTheProfile)
{
    dbtest::ContentValues values;
    // p_a has a texture for each form and p_b has none, so p_b has to answer with its own record
    // name for both.
    values.load({"collection slogans slogan\n  record s_a\n    name string Fast\n  end\nend\n"
                 "collection banner_pics banner_pic\n  record p_a\n    texture_overide string ui_pic_a\n"
                 "    texture_override_light string ui_pic_a_light\n  end\n  record p_b\n  end\nend\n"});
    qetest::QeTestPool storePool;
    game::DatabaseStore store(storePool, game::LocalisedTextLookup{nullptr, nullptr});
    Player* lead = makeLead();
    players.assignTeamSlots();
    ui::PlayerMarshalServices marshal{&players, &devices};
    marshal.store = &store;
    ASSERT_NE(lead->getUnlockables(), nullptr);
    const auto slogan = [&] {
        QeUIString text;
        ui::playerViewportText(marshal, 0, qeUIHashName("slogan"), text);
        std::string out = text.c_str();
        text.release();
        return out;
    };
    struct Case {
        int32_t slogan, banner;
        const char* text;
        const char* picture;
        const char* light;
    };
    // The choices are indices into the records: the second row has no slogan and the banner
    // without textures, the third has both indices past the end of their collections.
    const Case cases[] = {
        {0, 0, "Fast", "ui_pic_a", "ui_pic_a_light"},
        {-1, 1, "", "p_b", "p_b"},
        {3, 7, "", "", ""},
    };
    for (const Case& c : cases) {
        lead->getUnlockables()->selectedSlogan = c.slogan;
        lead->getUnlockables()->selectedBanner = c.banner;
        EXPECT_EQ(slogan(), c.text) << c.slogan;
        EXPECT_EQ(ui::playerViewportPicture(marshal, 0, qeUIHashName("banner")), qeUIHashName(c.picture)) << c.banner;
        EXPECT_EQ(ui::playerViewportPicture(marshal, 0, qeUIHashName("banner_light")), qeUIHashName(c.light)) << c.banner;
    }
}

// A row of the shared list: its player's team, name, readiness and number, which parts show, and
// the cursor stepping over empty entries.
TEST_F(PlayerLists, ARowShowsItsPlayerAndTheCursorSkipsEmptyEntries)
{
    Player* lead = makeLead();
    lead->ready = 1;
    Player* computer = players.addPlayer(Player::eTypeAI, nullptr);
    // The list and its cursor are shared by the whole process, so the test clears the list before
    // filling it and leaves both empty and at 0 at the end.
    ui::SharedPlayerList& list = ui::sharedPlayerList();
    list.clear();
    list.push(lead);
    // An empty entry between two players: row lookups must give null for it, and the cursor has to
    // step over it.
    list.push(nullptr);
    list.push(computer);
    ui::SharedPlayerSelection& selection = ui::sharedPlayerSelection();
    selection.setIndex(0);
    ASSERT_EQ(ui::playerAtRow(&selection, 2), computer);
    EXPECT_EQ(ui::playerAtRow(&selection, 1), nullptr);
    qevo::QeSelection other;
    EXPECT_EQ(ui::playerAtRow(&other, 0), nullptr) << "only the shared list holds players";

    char leadName[80];
    {
        char name[64] = {};
        players.getDisplayName(*lead, name, sizeof(name));
        // Names are set to the right in a field 16 wide, so a short name gets spaces in front; the
        // expected text is built with the same width.
        snprintf(leadName, sizeof(leadName), "%16s", name);
    }
    ui::PlayerRowServices rows;
    rows.players = &players;
    struct TextCase {
        const Player* player;
        uint32_t row;
        const char* field;
        std::string text;
    };
    // "Ready" is padded to the nine characters of "Not Ready", so the column keeps its width. The
    // quadrant is shown for the local player and left empty for the computer driver.
    const TextCase texts[] = {
        {lead, 0, "player_team", "-|"},
        {lead, 0, "player_name", leadName},
        {computer, 2, "player_name", "          player 2"},
        {lead, 0, "player_ready", "    Ready"},
        {computer, 2, "player_ready", "Not Ready"},
        {lead, 0, "player_quadrant", "lng_player1"},
        {computer, 2, "player_quadrant", ""},
        {nullptr, 1, "player_name", ""},
    };
    for (const TextCase& c : texts) {
        QeUIString out;
        out.assign("left over");
        ui::playerRowText(rows, c.player, c.row, qeUIHashName(c.field), out);
        EXPECT_EQ(std::string(out.c_str()), c.text) << c.field << " of row " << c.row;
    }

    struct VisibleCase {
        bool onlinePublic;
        bool teamEvent;
        const Player* player;
        const char* field;
        bool comesIn;
        bool visible;
    };
    // Except for "list_root", each case comes in with the opposite of what it expects, so a field
    // left alone would fail. "list_root" shows that a field the function does not handle keeps its
    // value.
    const VisibleCase visible[] = {
        {false, false, lead, "list_root", false, false},   {false, false, lead, "bg_single", false, true},
        {false, false, lead, "bg_team", true, false},      {false, true, lead, "bg_team", false, true},
        {false, false, nullptr, "row", true, false},       {false, false, nullptr, "player_portrait", true, false},
        {false, false, lead, "player_ready", true, false}, {true, false, lead, "player_ready", false, true},
        {true, false, lead, "player_not_ready", true, false}, {true, false, computer, "player_not_ready", false, true},
        {false, false, lead, "player_modifier", true, false}, {false, false, computer, "player_quadrant", true, false},
        {false, false, lead, "player_quadrant", false, true}, {false, false, lead, "player_slogan", false, true},
    };
    for (const VisibleCase& c : visible) {
        rows.onlinePublic = c.onlinePublic;
        rows.teamEvent = c.teamEvent;
        bool shown = c.comesIn;
        ui::playerRowVisible(rows, c.player, qeUIHashName(c.field), &shown);
        EXPECT_EQ(shown, c.visible) << c.field << (c.onlinePublic ? " online" : "") << (c.teamEvent ? " teams" : "");
    }

    // One step goes from row 0 to row 2, past the empty row 1. At either result the return value
    // tells whether a player was found.
    EXPECT_TRUE(ui::stepToPlayer(selection, list, true));
    EXPECT_EQ(selection.getIndex(), 2u) << "over the empty entry";
    EXPECT_FALSE(ui::stepToPlayer(selection, list, true)) << "the end";
    EXPECT_EQ(selection.getIndex(), 2u);
    EXPECT_TRUE(ui::stepToPlayer(selection, list, false));
    EXPECT_EQ(selection.getIndex(), 0u);
    // Now only row 0 holds a player. The search passes both empty rows, finds no one, and has to
    // put the cursor back where it was.
    list.clear();
    list.push(lead);
    list.push(nullptr);
    list.push(nullptr);
    EXPECT_FALSE(ui::stepToPlayer(selection, list, true)) << "no player that way";
    EXPECT_EQ(selection.getIndex(), 0u) << "back where it started";
    list.clear();
    selection.setIndex(0);
}

TEST(PlayerListGlyphs, ThePageButtonsFollowTheDeviceKind)
{
    // The flag picks the side: false is the left page button and true the right one. Wheel, pad
    // and keyboard each have glyphs of their own.
    EXPECT_STREQ(ui::pageButtonGlyph("xinput_wheel", false), "8");
    EXPECT_STREQ(ui::pageButtonGlyph("xinput_wheel", true), "9");
    EXPECT_STREQ(ui::pageButtonGlyph("xinput_pad", false), "G");
    EXPECT_STREQ(ui::pageButtonGlyph("keyboard", true), "d");
}

} // namespace
