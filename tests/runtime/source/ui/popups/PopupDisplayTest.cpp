// The popups shown and answered: the queue's front entry through its screen's interface, the open
// and default-button signals, the answers reaching the entry's callbacks, the exclusive input of a
// save prompt, and a save thread's prompts raised through "interrupt_handler", shown and answered
// by the screen, or answered for the raiser when nothing can show them. Also the backdrop behind a
// shown popup, the markup of its texts, the listener the player system and the invite handler
// call, and the sign-in check of a screen just loaded.
#include "ui/controls/PopupControls.h"
#include "ui/controls/PopupTextMarshal.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "engine/systems/services/QeUIModule.h"
#include "architecture/high_level/ui/QeUIStringTable.h"
#include "game_event_structure/Player.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveCollection.h"
#include "gameplay/players/SaveStorageWorker.h"
#include "platform/steam/SteamApi.h"
#include "runtime/source/gameplay/players/SaveRecordBytes.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "ui/InterruptMessages.h"
#include "ui/PopupManager.h"
#include "ui/UIManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// No real waits on the save thread.
class YieldingClock final : public game::SaveClock {
public:
    void sleepMilliseconds(uint32_t) override { std::this_thread::sleep_for(std::chrono::microseconds(200)); }
};

constexpr int32_t kSaving = 41;
constexpr int32_t kSaveFailed = game::kInterruptSaveFailed + game::kSavePopupIdOffset;

class PopupDisplay : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        if (HasFatalFailure())
            return;
        popups = std::make_unique<ui::PopupManager>(popupPool);
        handler = make<ui::InterruptPopupHandler>();
        popup = make<ui::Popup>();
        button = make<ui::PopupInterface>(); // any node inside the popup answers as its button
        ASSERT_NE(handler, nullptr);
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(handler->attachChild(popup), QE_OK);
        ASSERT_EQ(popup->attachChild(button), QE_OK);
        handler->configure(&manager, popups.get());
    }
    void TearDown() override
    {
        stopSaves();
        if (handler != nullptr) {
            handler->release(); // its children go with it
            destroy(handler);
        }
        for (ui::PopupInterface* made : interfaces)
            destroy(made);
        popups.reset();
        manager.getData().popupShownValues.clear();
        FrontEndRig::TearDown();
        if (ownDirectory)
            QeInterThreadDirectory::shutdown();
    }
    // A screen's interface for `type`, registered with the handler as its layout does.
    ui::PopupInterface* addInterface(const char* type, const char* buttons, const char* defaultButton = "")
    {
        ui::PopupInterface* made = make<ui::PopupInterface>();
        made->configure(type, buttons, defaultButton);
        made->setText(ui::PopupInterface::kTitle, type);
        interfaces.push_back(made);
        send(*handler, "register", made);
        return made;
    }
    // One update: the queue's messages, then the handler and the popup inside it.
    void frame()
    {
        popups->dispatchInterrupts();
        handler->update(1.0f / 60.0f);
    }

    // The save worker beside the popups, its profile write failing.
    void startSaves()
    {
        if (!QeInterThreadDirectory::isInitialised()) {
            QeInterThreadDirectory::initialise(&generic, &storage);
            ownDirectory = true;
        }
        ASSERT_EQ(popups->startInterrupts(messagePool, messagePool), QE_OK);
        root = qetest::scratchDir((std::string("popup_display_") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        unsetenv("QE_STEAM_USER");
        unsetenv("QE_STEAM_INIT_FAIL");
        ASSERT_TRUE(steam::SteamAPI_Init());
        user.setOwner(steam::SteamUser()->GetSteamID());
        user.firstLoadNoticeShown = 1;
        if (profile.getRecordCount() == 0)
            profile.addRecord(&bytes);
        bytes.failWrite = true;
        worker = std::make_unique<game::SaveStorageWorker>(savePool, user, steam::SteamRemoteStorage());
        worker->setUp(&clock);
        ASSERT_EQ(worker->registerCollection(&profile), QE_OK);
        worker->update(); // joins the popup queue's "InterruptAdded"
        game::SaveRequest request;
        request.setCollection("Profile");
        request.storageSlot = 0;
        request.localIndex = 0;
        request.data = &owner;
        request.complete = [](void* self, QEerrno code) {
            static_cast<PopupDisplay*>(self)->codes.push_back(uint32_t(code));
        };
        request.completeObject = this;
        worker->enqueueSave(request);
    }
    void stopSaves()
    {
        if (worker == nullptr)
            return;
        worker.reset();
        steam::SteamAPI_Shutdown();
    }
    // Game frames until `done` holds (a generous limit, never a fixed wait).
    template <class Done>
    bool runUntil(Done done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            worker->update();
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }

    qetest::QeTestPool popupPool;
    std::unique_ptr<ui::PopupManager> popups;
    ui::Manager manager;
    ui::InterruptPopupHandler* handler = nullptr;
    ui::Popup* popup = nullptr;
    ui::PopupInterface* button = nullptr;
    std::vector<ui::PopupInterface*> interfaces;

    qetest::QeTestHeap generic{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap storage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
    bool ownDirectory = false;
    qetest::QeTestPool messagePool;
    qetest::QeTestPool savePool;
    std::string root;
    game::SaveUserInfo user;
    YieldingClock clock;
    savetest::BytesRecord bytes{"ProfileComponent", savetest::pattern(300, 1)};
    game::SaveCollection profile{savePool, "Profile", "Profile", "Profile"};
    std::unique_ptr<game::SaveStorageWorker> worker;
    game::Player owner;
    std::vector<uint32_t> codes;
};

// The popups with what they reach beyond the queue: the environment's backdrop, the player
// system and the invite handler.
class PopupLinked : public PopupDisplay {
protected:
    void SetUp() override
    {
        PopupDisplay::SetUp();
        if (HasFatalFailure())
            return;
        ui::PopupLinks links;
        links.manager = &manager;
        links.environment = &environment;
        links.players = &players;
        links.invites = &invites;
        handler->configure(links, popups.get());
    }
    void TearDown() override
    {
        players.interruptListener = nullptr;
        invites.listener = nullptr;
        PopupDisplay::TearDown();
    }
    // `id`'s popup through an interface of its own, shown by one update.
    ui::PopupInterface* showPopup(int32_t id, const char* buttons)
    {
        ui::PopupInterface* by = addInterface(ui::popupName(id), buttons);
        if (popups->open(id) == nullptr)
            ADD_FAILURE() << "popup " << id << " refused";
        frame();
        return by;
    }

    game::EnvironmentSubSystem environment;
    game::PlayerSystem players;
    network::InviteHandler invites;
};

} // namespace

TEST(PopupInterfaceButtons, TheDefaultButtonIsMadeToFitTheButtonType)
{
    struct Case {
        const char* buttons;
        const char* defaultButton;
        int32_t type;
        int32_t fitted;
    };
    const Case cases[] = {
        {"", "", ui::kButtonsOk, ui::kDefaultOk},
        {"eOk", "cancel", ui::kButtonsOk, ui::kDefaultOk},
        {"eOkSpinner", "retry", ui::kButtonsOkSpinner, ui::kDefaultOk},
        {"eOkCancel", "ok", ui::kButtonsOkCancel, ui::kDefaultOk},
        {"eOkCancel", "retry", ui::kButtonsOkCancel, ui::kDefaultCancel},
        {"eOkCancel", "", ui::kButtonsOkCancel, ui::kDefaultCancel},
        {"eOkCancelRetry", "retry", ui::kButtonsOkCancelRetry, ui::kDefaultRetry},
        {"eOkCancelRetry", "sideways", ui::kButtonsOkCancelRetry, ui::kDefaultCancel},
        {"eBusySpinner", "ok", ui::kButtonsBusySpinner, ui::kDefaultUnset},
        {"eSpinners", "ok", ui::kButtonTypeUnset, ui::kDefaultUnset},
    };
    for (const Case& c : cases) {
        const int32_t type = ui::popupButtonType(c.buttons);
        EXPECT_EQ(type, c.type) << c.buttons;
        EXPECT_EQ(ui::fitDefaultButton(type, ui::popupDefaultButton(c.defaultButton)), c.fitted)
            << c.buttons << " " << c.defaultButton;
    }
    EXPECT_EQ(ui::popupIdOfName("disconnected"), 0) << "the first id of a shared name";
    EXPECT_EQ(ui::popupIdOfName("controller_disconnected"), ui::kPopupControllerDisconnected);
    EXPECT_EQ(ui::popupIdOfName("no_such_popup"), ui::kPopupIdCount);
    EXPECT_EQ(ui::popupIdOfName(""), ui::kPopupIdCount);
}

// The front entry is shown through the first interface with its id; the open signal picks the
// layout's buttons, and an interface's "activate" and answers go through the queue.
TEST_F(PopupDisplay, TheFrontEntryIsShownAndItsAnswerReachesItsCallback)
{
    const std::initializer_list<const char*> names = {"open_popup_ok/cancel", "open_popup_ok", "default_cancel",
                                                      "default_ok", "opened", "yes", "no", "close", "isActive"};
    ui::PopupInterface* confirm = addInterface("confirmation", "eOkCancel", "retry");
    ui::PopupInterface* second = addInterface("confirmation", "eOk");
    addInterface("message", "eOk");
    send(*handler, "register", confirm);
    EXPECT_EQ(handler->getInterfaceCount(), 3u) << "an interface joins once";

    int answered = -1;
    send(*handler, "activate", confirm);
    ui::PopupEntry* entry = popups->front();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id, ui::kPopupConfirmation);
    entry->buttons[1] = {[](void* out) { *static_cast<int*>(out) = 1; }, &answered};
    frame();
    EXPECT_TRUE(popup->isActive());
    EXPECT_EQ(popup->getShownInterface(), confirm) << "the first registered interface with the id";
    EXPECT_EQ(heard(names), (std::vector<std::string>{"open_popup_ok/cancel", "default_cancel", "opened"}));
    frame();
    frame();
    EXPECT_EQ(heard(names), (std::vector<std::string>{"isActive", "isActive"})) << "shown once, active every update";

    send(*handler, "popup_no", button);
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(popups->hasEntries());
    EXPECT_FALSE(popup->isActive());
    EXPECT_EQ(heard(names), (std::vector<std::string>{"no", "close"}));
    (void)second;
}

// The shown popup's texts reach its elements through the "popup" block: translated keys, "<key>"
// for one without a translation, and the elements' own text while nothing is shown. A popup that
// goes takes its block with it.
TEST_F(PopupDisplay, ThePopupTextMarshalReadsTheShownPopupThroughItsBlock)
{
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    QeUIDataBinding* binding = registry.getBinding("popup", nullptr);
    ASSERT_NE(binding, nullptr);
    ui::Popup* other = make<ui::Popup>();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->publish(), QE_OK);
    EXPECT_EQ(binding->value(sizeof(ui::Popup)), other);
    destroy(other);
    EXPECT_EQ(binding->value(sizeof(ui::Popup)), nullptr) << "no block names a popup that went";
    ASSERT_EQ(popup->publish(), QE_OK);
    ASSERT_EQ(binding->value(sizeof(ui::Popup)), popup);

    const auto localise = [](void*, const char* key) -> const char* {
        return std::string(key) == "lng_ok" ? "OK" : nullptr;
    };
    const auto text = [&](const char* field) {
        QeUIString out;
        out.assign("unchanged");
        ui::popupText(static_cast<const ui::Popup*>(binding->value(sizeof(ui::Popup))), qeUIHashName(field), localise,
                      nullptr, out);
        std::string read = out.c_str();
        out.release();
        return read;
    };
    ui::PopupInterface* confirm = addInterface("confirmation", "eOkCancel");
    confirm->setText(ui::PopupInterface::kOkText, "lng_ok");
    EXPECT_EQ(text("title"), "unchanged") << "nothing shown";
    send(*handler, "activate", confirm);
    frame();
    ASSERT_TRUE(popup->isActive());
    EXPECT_EQ(text("title"), "<confirmation>");
    EXPECT_EQ(text("ok_button_text"), "OK");
    EXPECT_EQ(text("size"), "unchanged") << "not a popup text";
    send(*handler, "popup_yes", button);
    EXPECT_FALSE(popup->isActive());
    EXPECT_EQ(text("title"), "unchanged") << "taken down";
    registry.releaseBinding(binding);
}

// An answer from an interface whose popup waits behind the shown one closes its entry without a
// callback and leaves the shown popup up; "deactivate" of a queued one does the same.
TEST_F(PopupDisplay, AnswersAndDeactivationsOfPopupsNotShownChangeNothingVisible)
{
    ui::PopupInterface* disconnected = addInterface("disconnected_cable", "eOk");
    ui::PopupInterface* message = addInterface("message", "eOk");
    ui::PopupInterface* confirm = addInterface("confirmation_ghost", "eOk");
    int calls = 0;
    ASSERT_NE(popups->open(2), nullptr);
    ui::PopupEntry* waiting = popups->open(57);
    ASSERT_NE(waiting, nullptr);
    waiting->buttons[0] = {[](void* n) { ++*static_cast<int*>(n); }, &calls};
    ASSERT_NE(popups->open(54), nullptr);
    frame();
    ASSERT_EQ(popup->getShownInterface(), disconnected);
    send(*handler, "popup_yes", message);
    EXPECT_EQ(calls, 0);
    send(*handler, "deactivate", confirm);
    EXPECT_EQ(popups->size(), 1u);
    EXPECT_TRUE(popup->isActive());
    send(*handler, "deactivate", disconnected);
    EXPECT_FALSE(popups->hasEntries());
    EXPECT_FALSE(popup->isActive());
}

// A save prompt is answered by its profile's player alone; closing gives the exclusive input back.
TEST_F(PopupDisplay, ASavePromptGivesTheInputToItsProfilesPlayerUntilItCloses)
{
    addInterface("save_corrupt_win", "eOkCancel");
    addInterface("message", "eOk");
    game::Player before;
    game::Player profileOwner;
    manager.setExclusivePlayer(&before);
    ui::PopupEntry* prompt = popups->open(23);
    ASSERT_NE(prompt, nullptr);
    prompt->promptOwner = &profileOwner;
    frame();
    EXPECT_EQ(manager.getExclusivePlayer(), &profileOwner);
    EXPECT_EQ(manager.getData().savePromptOwner, &profileOwner);
    send(*handler, "popup_yes", button);
    EXPECT_EQ(manager.getExclusivePlayer(), &before);
    EXPECT_EQ(manager.getData().savePromptOwner, nullptr);

    ASSERT_NE(popups->open(57), nullptr);
    frame();
    EXPECT_EQ(manager.getExclusivePlayer(), nullptr) << "any pad answers a message";
    send(*handler, "popup_yes", button);
    EXPECT_EQ(manager.getExclusivePlayer(), &before);
    manager.resetInputMode();
}

// A popup no interface on the screen can show leaves the queue; one flagged closed from outside
// is taken down without an answer.
TEST_F(PopupDisplay, UnshowableAndFlaggedEntriesLeaveTheQueue)
{
    const std::initializer_list<const char*> names = {"yes", "no", "close"};
    addInterface("controller_disconnected", "eNoButtons");
    int answered = -1;
    ui::PopupEntry* orphan = popups->open(57);
    ASSERT_NE(orphan, nullptr);
    orphan->unshownChoice = 1;
    orphan->buttons[1] = {[](void* out) { *static_cast<int*>(out) = 1; }, &answered};
    frame();
    EXPECT_FALSE(popups->hasEntries());
    EXPECT_EQ(answered, 1) << "its raiser hears the choice made for it";

    ui::PopupEntry* gone = popups->open(ui::kPopupControllerDisconnected);
    ASSERT_NE(gone, nullptr);
    frame();
    ASSERT_TRUE(popup->isActive());
    heard(names);
    gone->closed = 1;
    frame();
    EXPECT_FALSE(popup->isActive());
    EXPECT_FALSE(popups->hasEntries());
    EXPECT_EQ(heard(names), std::vector<std::string>{"close"});
}

// A save thread's prompt travels through "interrupt_handler", is shown by the screen and answered
// with its buttons: retry writes again under a new notice, then giving up fails the request.
TEST_F(PopupDisplay, ASaveThreadsPromptIsShownAndAnsweredThroughThePopup)
{
    ui::PopupInterface* notice = addInterface("saving", "eSavingSpinner");
    ui::PopupInterface* failed = addInterface("save_corrupt_win", "eOkCancel");
    ASSERT_EQ(failed->getPopupId(), kSaveFailed);
    std::vector<int32_t> shown;
    int32_t last = ui::kPopupIdCount;
    auto watch = [&] {
        if (popup->isActive() && popup->getShownId() != last)
            shown.push_back(popup->getShownId());
        last = popup->isActive() ? popup->getShownId() : ui::kPopupIdCount;
    };
    startSaves();
    for (const char* answer : {"popup_yes", "popup_no"}) {
        ASSERT_TRUE(runUntil([&] {
            watch();
            return popup->isActive() && popup->getShownId() == kSaveFailed;
        })) << answer;
        EXPECT_EQ(manager.getData().savePromptOwner, &owner) << "the prompt names its profile's player";
        EXPECT_EQ(manager.getExclusivePlayer(), &owner);
        // The first answer from the interface, the second from a button inside the popup.
        send(*handler, answer, std::string(answer) == "popup_yes" ? static_cast<QeUINodeBase*>(failed) : button);
        watch();
    }
    ASSERT_TRUE(runUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<uint32_t>{game::kSaveCompletionFailed});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), kSaveFailed), 2);
    EXPECT_TRUE(runUntil([&] { return !popups->hasEntries(); })) << "the notices were taken down";
    EXPECT_EQ(popups->getInterruptCount(), 0u);
    EXPECT_EQ(manager.getExclusivePlayer(), nullptr) << "the input given back";
    (void)notice;
}

// With no interface for the prompt, or no popup controls at all, the save thread is answered
// with the choice that goes on without retrying, so the request ends instead of waiting.
TEST_F(PopupDisplay, AFrontEndThatCannotShowAPromptAnswersItForTheSaveThread)
{
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display);
        handler->configure(&manager, nullptr);
        codes.clear();
        stopSaves();
        popups = std::make_unique<ui::PopupManager>(popupPool);
        if (display)
            handler->configure(&manager, popups.get());
        startSaves();
        ASSERT_TRUE(runUntil([&] { return !codes.empty(); }));
        EXPECT_EQ(codes, std::vector<uint32_t>{game::kSaveCompletionFailed});
        EXPECT_EQ(popups->hasDisplay(), display);
        ASSERT_TRUE(runUntil([&] { return !popups->hasEntries(); }));
    }
}

// A popup raised through the queue that the queue refuses (an unknown id, or one a waiting popup
// blocks) is answered for its raiser at once; a refused notice is not.
TEST_F(PopupDisplay, ARefusedRaisedPopupIsAnsweredForItsRaiser)
{
    if (!QeInterThreadDirectory::isInitialised()) {
        QeInterThreadDirectory::initialise(&generic, &storage);
        ownDirectory = true;
    }
    ASSERT_EQ(popups->startInterrupts(messagePool, messagePool), QE_OK);
    ASSERT_NE(popups->open(ui::kPopupDisconnectedPlatform), nullptr); // blocks "disconnected_cable"
    QeRef queue = QeInterThreadDirectory::lookup(ui::kInterruptHandlerQueue);
    ASSERT_NE(queue.getQueue(), nullptr);
    struct Case {
        int32_t id;
        int32_t unshownChoice;
        int expected;
    };
    const Case cases[] = {{81, 0, 0}, {ui::kPopupDisconnectedCable, 1, 1}, {81, ui::AddInterruptMessage::kNoChoice, -1}};
    for (const Case& c : cases) {
        int answered = -1;
        ui::AddInterruptMessage add;
        add.popupId = c.id;
        add.unshownChoice = c.unshownChoice;
        add.choices[0] = {[](void* out) { *static_cast<int*>(out) = 0; }, &answered};
        add.choices[1] = {[](void* out) { *static_cast<int*>(out) = 1; }, &answered};
        ASSERT_EQ(queue.getQueue()->post(add), QE_OK);
        popups->dispatchInterrupts();
        EXPECT_EQ(answered, c.expected) << c.id;
        EXPECT_EQ(popups->size(), 1u) << "nothing queued for it";
    }
    queue.release();
}

// A popup with buttons blurs the screen behind it while it is up: in the front end the blur fades
// in and back out, elsewhere it is on and then off; the spinner-only popups leave it clear.
TEST_F(PopupLinked, APopupWithButtonsBlursTheScreenBehindItWhileItIsUp)
{
    struct Case {
        const char* buttons;
        bool frontEnd;
        bool activeShown;
        float targetShown;
        bool activeClosed;
        float targetClosed;
    };
    const Case cases[] = {
        {"eOkCancel", true, true, 1.0f, true, 0.0f},
        {"eOk", false, true, 0.0f, false, 0.0f},
        {"eSavingSpinner", true, false, 0.0f, false, 0.0f},
        {"eSpinnerOnly", false, false, 0.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        environment.feBlurActive = false;
        environment.feBlurTarget = 0.0f;
        environment.frontEnd = c.frontEnd;
        ui::PopupInterface* by = addInterface("message", c.buttons);
        ASSERT_NE(popups->open(57), nullptr);
        frame();
        ASSERT_EQ(popup->getShownInterface(), by);
        EXPECT_EQ(environment.feBlurActive, c.activeShown);
        EXPECT_EQ(environment.feBlurTarget, c.targetShown);
        send(*handler, "popup_yes", button);
        ASSERT_FALSE(popup->isActive());
        EXPECT_EQ(environment.feBlurActive, c.activeClosed) << "the front end's blur fades itself out";
        EXPECT_EQ(environment.feBlurTarget, c.targetClosed);
        send(*handler, "unregister", by);
    }
}

// An interface that asks for markup has its texts filled from the entry's captured values, the
// prompt's size and the user; one that does not shows its tags as they are.
TEST_F(PopupLinked, AMarkupPopupsTextsAreFilledFromTheEntrysValues)
{
    ui::ManagerData& data = manager.getData();
    QeUIStringTable table(popupPool);
    ASSERT_EQ(table.addText("value_0", &data.popupShownValues.at(0), "%s"), QE_OK);
    ASSERT_EQ(table.addText("value_1", &data.popupShownValues.at(1), "%s"), QE_OK);
    ASSERT_EQ(table.addText("username", &data.userName, "%s"), QE_OK);
    ASSERT_EQ(table.addText("size", &data.savePromptSize, "%s"), QE_OK);
    data.popupTable = &table;
    const auto localise = [](void*, const char* key) -> const char* {
        return std::string(key) == "lng_body" ? "[value_0]/[value_1] saves [size] bytes[username]" : nullptr;
    };
    const auto body = [&] {
        QeUIString out;
        ui::popupText(popup, qeUIHashName("body"), localise, nullptr, out);
        return std::string(out.c_str());
    };
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup);
        ui::PopupInterface* by = addInterface("save_corrupt_win", "eOkCancel");
        by->setText(ui::PopupInterface::kBody, "lng_body");
        by->setUsesMarkup(markup);
        ui::PopupEntry* entry = popups->open(23);
        ASSERT_NE(entry, nullptr);
        entry->texts.add("");
        entry->texts.add("Ada");
        snprintf(entry->promptSize, sizeof(entry->promptSize), "%s", "512");
        frame();
        ASSERT_EQ(popup->getShownInterface(), by);
        EXPECT_EQ(popup->getMarkup(), markup ? &table : nullptr);
        EXPECT_EQ(body(), markup ? "Ada/ saves 512 bytes" : "[value_0]/[value_1] saves [size] bytes[username]")
            << "an empty captured text fills nothing";
        send(*handler, "popup_yes", button);
        EXPECT_EQ(popup->getMarkup(), nullptr);
        send(*handler, "unregister", by);
    }
    data.popupTable = nullptr;
    data.savePromptSize.release();
    data.userName.release();
}

// A profile change is announced at the next update, and ends an invite under way.
TEST_F(PopupLinked, AProfileChangeIsAnnouncedAndEndsAnInvite)
{
    EXPECT_EQ(players.interruptListener, &handler->getListener());
    EXPECT_EQ(invites.listener, &handler->getListener());
    const std::pair<int32_t, int32_t> events[] = {{game::kProfileEventLeadChanged, ui::kPopupLeadProfileChanged},
                                                  {game::kProfileEventOtherChanged, ui::kPopupAnyProfileChanged},
                                                  {game::kProfileEventContentChanged, ui::kPopupContentChanged}};
    for (const auto& [event, id] : events) {
        invites.state = 3;
        invites.invitationAccepted = true;
        players.interruptListener->setProfileEvent(event);
        frame();
        EXPECT_EQ(invites.state, network::InviteHandler::kIdle) << event;
        EXPECT_FALSE(invites.invitationAccepted);
        ASSERT_NE(popups->front(), nullptr) << event;
        EXPECT_EQ(popups->front()->id, id);
        EXPECT_EQ(handler->getPendingProfileEvent(), game::kProfileEventNone);
        popups->clear();
    }
}

// The invite's popups end with the invite: "success" or "failed" once the layout said the flow is
// ready, and a cancelled invite takes its busy popup down without an answer.
TEST_F(PopupLinked, AnInvitesPopupEndsWithTheInvite)
{
    const std::initializer_list<const char*> names = {"success", "failed", "close"};
    game::InterruptListener& listener = *invites.listener;
    showPopup(ui::kPopupBusyActivated, "eBusySpinner");
    ASSERT_TRUE(popup->isActive());
    heard(names);
    listener.inviteAnswered(true);
    EXPECT_TRUE(popup->isActive()) << "the flow is not ready";
    send(*handler, "invite_flow_ready");
    EXPECT_TRUE(listener.isInviteFlowReady());
    listener.inviteAnswered(true);
    EXPECT_FALSE(popup->isActive());
    EXPECT_FALSE(popups->hasEntries()) << "its entry goes with it";
    EXPECT_EQ(heard(names), (std::vector<std::string>{"success", "close"}));

    struct Case {
        bool flowReady;
        std::vector<std::string> heard;
    };
    const Case cases[] = {{true, {"failed", "close"}}, {false, {"close"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flowReady);
        if (c.flowReady)
            send(*handler, "invite_flow_ready");
        else
            listener.clearInviteFlow();
        ASSERT_NE(popups->open(ui::kPopupBusyActivated), nullptr);
        frame();
        ASSERT_TRUE(popup->isActive());
        heard(names);
        invites.state = 3;
        listener.cancelInvite();
        EXPECT_EQ(invites.state, network::InviteHandler::kIdle);
        EXPECT_FALSE(popup->isActive());
        EXPECT_FALSE(popups->hasEntries());
        EXPECT_EQ(heard(names), c.heard);
    }

    invites.state = 3;
    send(*handler, "invite_clear");
    EXPECT_EQ(invites.state, network::InviteHandler::kIdle) << "the pending invite is dropped";
    handler->release();
    destroy(handler);
    handler = nullptr;
    EXPECT_EQ(players.interruptListener, nullptr) << "a handler that goes is called no more";
    EXPECT_EQ(invites.listener, nullptr);
}

// A player system or invite handler that goes before the handler is never called again by it.
TEST_F(PopupLinked, AHolderThatGoesFirstIsNotCalledByTheHandler)
{
    auto earlyPlayers = std::make_unique<game::PlayerSystem>();
    auto earlyInvites = std::make_unique<network::InviteHandler>();
    ui::PopupLinks links;
    links.manager = &manager;
    links.players = earlyPlayers.get();
    links.invites = earlyInvites.get();
    handler->configure(links, popups.get());
    ASSERT_EQ(earlyPlayers->interruptListener, &handler->getListener());
    earlyPlayers.reset();
    earlyInvites.reset();
    handler->getListener().setProfileEvent(game::kProfileEventLeadChanged);
    frame(); // cancels the invite: with its handler gone there is none to reset
    EXPECT_NE(popups->find(ui::kPopupLeadProfileChanged), nullptr);
    handler->configure(links.manager, popups.get()); // detaching touches neither
}

// A screen just loaded hears "signin_change" when a sign-in gained or lost a player.
TEST_F(PopupLinked, AScreenJustLoadedHearsOfAChangedSignIn)
{
    ui::ScreenLoadInterruptHandler* check = make<ui::ScreenLoadInterruptHandler>();
    ASSERT_NE(check, nullptr);
    for (const bool changed : {false, true}) {
        players.getRequestTracker().changed = changed;
        send(*check, "check_interrupts");
        EXPECT_EQ(count("signin_change"), 0) << "no player system";
        check->setPlayers(&players);
        send(*check, "check_interrupts");
        EXPECT_EQ(count("signin_change"), changed ? 1 : 0) << changed;
        check->setPlayers(nullptr);
    }
    destroy(check);
}
