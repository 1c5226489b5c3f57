// The front end's local players, as the profile and player-join screens show them: the lead signs
// in through the player system's sign-in tracker on the device that pressed on the title, and
// further devices join (a quadrant each, in the order they joined) or leave with their own presses.
// Its game values, published under the names the two screens' packages bind: the lead's
// "profile_name" and "profile_status", and for each quadrant N (0 to 3) "join_name_N" (the
// player's name, "Player <N+1>" when it has none, or the prompt to join), "join_led_N"
// ("PlayerLed.<N+1>" once joined, "PlayerLed.Off" before) and "join_device_N" (the device kind's
// picture, "Controler.None" for an empty quadrant). Every block points into this object, so it
// withdraws them before it goes. Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {
class Player;
class PlayerSystem;
}

namespace ui {

class Manager;
class MenuDevices;

class PlayerJoin {
public:
    static constexpr uint32_t kQuadrants = 4;
    static constexpr uint32_t kTextBytes = 64;

    PlayerJoin() = default;
    ~PlayerJoin(); // withdraw()
    PlayerJoin(const PlayerJoin&) = delete;
    PlayerJoin& operator=(const PlayerJoin&) = delete;

    // 0 once every block is published; else the first refusal's code. Publishing twice publishes nothing new.
    qevo::QEerrno publish();
    void withdraw();

    // The device place whose Select or Start is down, else the first place with a device; -1 for none.
    static int32_t pressingPlace(const MenuDevices& devices);
    // Asks the tracker for the lead's exclusive sign-in on the device at `place` (-1: none); the
    // player system's next update completes it. Once asked, later calls do nothing.
    void askLeadSignIn(game::PlayerSystem& players, const MenuDevices* devices, int32_t place);
    // Makes the device at `place` the one to sign in and leaves the sign-in to a screen's sign-in
    // control, which makes the lead's player, loads its profile and names it the lead. True on
    // the call that chose the device (the caller then starts the control); false once asked.
    bool askScreenSignIn(game::PlayerSystem& players, const MenuDevices* devices, int32_t place);
    // Once the tracker holds the lead's entry (and, signed in by a screen's control, the control
    // named the lead with no profile request left): the lead's player in slot 0, the lead and the
    // UI manager's exclusive player. True from then on.
    bool completeLeadSignIn(game::PlayerSystem& players, Manager* manager);
    bool isLeadSignedIn() const { return leadSignedIn; }

    // What the player-join screen's presses of this update did.
    enum class JoinPress { none, joined, left, confirmed, backedOut };
    // Select on a device not signed in asks the tracker to sign it in, and once it has, it holds
    // the next quadrant (none when all four are taken); Back on a joined device other than the
    // lead's gives its quadrant up. The lead's
    // Select confirms, its Back backs out; without a lead device, `leadSelect` and `leadBack`
    // (the default map's presses) stand for them.
    JoinPress readJoinPresses(game::PlayerSystem& players, const MenuDevices* devices, bool leadSelect, bool leadBack);
    // The quadrants held, the lead's among them.
    uint32_t joinedCount(const game::PlayerSystem& players) const;
    // The input device of a held quadrant (the lead's for the first); null for an empty one.
    const void* deviceOfQuadrant(const game::PlayerSystem& players, uint32_t quadrant) const;
    // Gives the joined entries and their players back, so the event that is started next makes
    // its own local players for the count chosen here; the lead's entry and player stay, with the
    // profile parts it signed in with, and the event takes that player as its first.
    void releaseJoined(game::PlayerSystem& players);

    // The blocks' texts from the player system.
    void refresh(const game::PlayerSystem& players, const MenuDevices* devices);
    const char* getName(uint32_t quadrant) const { return quadrant < kQuadrants ? names[quadrant] : ""; }
    const char* getLed(uint32_t quadrant) const { return quadrant < kQuadrants ? leds[quadrant] : ""; }
    const char* getDevicePicture(uint32_t quadrant) const { return quadrant < kQuadrants ? devicePictures[quadrant] : ""; }
    const char* getProfileName() const { return profileName; }
    const char* getProfileStatus() const { return profileStatus; }

private:
    uint32_t quadrantOfEntry(const game::PlayerSystem& players, uint32_t entry) const;
    bool chooseLeadDevice(game::PlayerSystem& players, const MenuDevices* devices, int32_t place);
    const void* leadDevice = nullptr; // the identity the lead signed in on; not owned
    const void* asked = nullptr;      // the device whose sign-in is out; not owned
    bool signInAsked = false;
    bool screenSignsIn = false; // a screen's sign-in control makes and names the lead
    bool leadSignedIn = false;
    char names[kQuadrants][kTextBytes] = {};
    char leds[kQuadrants][kTextBytes] = {};
    char devicePictures[kQuadrants][kTextBytes] = {};
    const char* namesShown[kQuadrants] = {};
    const char* ledsShown[kQuadrants] = {};
    const char* devicePicturesShown[kQuadrants] = {};
    char profileName[kTextBytes] = {};
    char profileStatus[kTextBytes] = {};
    const char* profileNameShown = nullptr;
    const char* profileStatusShown = nullptr;
    bool published = false;
};

// The picture of a device kind ("xinput_pad" "Controler.Pad", "xinput_wheel" "Controler.Wheel",
// "keyboard" "Controler.Key"); "Controler.None" for no kind or another.
const char* devicePictureOfKind(const char* kindName);

} // namespace ui
