// The controls several local players use on one screen at once: each reads every local player's
// own device instead of the UI's single focus. A local player is served only while its
// activation flag (by local index, 0 to 3) is set; nothing clears the flags when players leave,
// so the layouts send "deactivate". Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "architecture/high_level/ui/animation/QeUIXAnimNode.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/MenuDevices.h"
#include "ui/controls/SignInControls.h"

#include <cstdint>

namespace qevo {
class QeUIDataBinding;
class QeUIModule;
} // namespace qevo

namespace ui {

class QuadrantListSource;

constexpr uint32_t kLocalQuadrants = 4;

// "activate" counts the local players and emits "one_player" up to "four_player", cumulatively.
class NumberOfLocalPlayers final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NumberOfLocalPlayers", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("NOLP");
    explicit NumberOfLocalPlayers(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game's player system.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(game::PlayerSystem* players) { this->players = players; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    game::PlayerSystem* players = nullptr; // not owned
};

// A button each active local player presses with "Menu Select" on its own device; "pressed"
// carries the presser's "quadrant". "activate"/"deactivate" with a "quadrant" set and clear
// that player's flag; without the attribute they change no flag.
class MultiUserButton final : public qevo::QeUIButton {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MultiUserButton", parent UIButton
    static constexpr uint32_t kTag = qevo::qeFourCC("MUBT");
    explicit MultiUserButton(qevo::QeUIOwner* owner) : QeUIButton(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game's player system.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    void configure(const SignInServices& services);
    // The presses of this input update, before the engine button's own; true when one was used.
    bool scanDevices();
    bool isActive(uint32_t quadrant) const { return quadrant < kLocalQuadrants && active[quadrant]; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    SignInServices services;
    bool active[kLocalQuadrants] = {};
};

// One grid of cells that every active local player moves a cursor over with its own pad, each
// cursor a quadrant's selection of the bound per-quadrant list. Holding a direction repeats the
// move after 0.4 s, then every 0.2 s. A cell is highlighted while an active player's cursor is
// on it and hears "pos_<k>_player_<p>" for the k-th player (local index p - 1) on it.
class MultiUserGrid : public qevo::QeUIGrid {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MultiUserGrid", parent UIGrid
    static constexpr uint32_t kTag = qevo::qeFourCC("MUGD");
    static constexpr float kFirstRepeat = 0.4f; // s
    static constexpr float kRepeat = 0.2f;      // s
    explicit MultiUserGrid(qevo::QeUIOwner* owner) : QeUIGrid(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game's player system.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    void configure(const SignInServices& services);
    // The cursors' list; without one the grid serves no player. Not owned. A grid given none
    // takes its layout's binding when that binds a per-quadrant list.
    void setSource(qevo::QeUIDataBinding* binding, QuadrantListSource* source);
    // Every served player's moves, select and back of this input update, `frameTime` seconds
    // after the last; true when one was used.
    bool scanDevices(float frameTime);
    void activatePlayer(uint32_t quadrant);
    void deactivatePlayer(uint32_t quadrant);
    bool isActive(uint32_t quadrant) const { return quadrant < kLocalQuadrants && active[quadrant]; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    enum class Move { left, right, up, down };
    // True with a list: the one given, else the layout's once its marshal is one of a quadrant list.
    bool hasList();
    bool moveCursor(uint32_t quadrant, int32_t place, float frameTime);
    void move(uint32_t quadrant, Move direction);
    void selectCell(uint32_t quadrant);
    bool selectedRow(uint32_t quadrant, uint32_t* row);
    // After quadrant `mover` left `oldRow`: the highlights and markers of both cells.
    void renumber(uint32_t mover, uint32_t oldRow);
    void sendMarkers(qevo::QeUINodeBase& cell, uint32_t row, bool activeOnly);
    bool othersOn(uint32_t row, uint32_t except);
    void sendToCell(qevo::QeUINodeBase& cell, uint32_t signal, uint32_t sourceSignal);
    void refreshCells(uint32_t sourceSignal);
    const game::Player* chooserOf(uint32_t cell) const;
    void switchPlayers(const qevo::QeUIPin& pin, bool on);

    SignInServices services;
    qevo::QeUIDataBinding* binding = nullptr;
    QuadrantListSource* source = nullptr;
    bool active[kLocalQuadrants] = {};
    float repeatTimers[kLocalQuadrants] = {}; // s
    float frameTime = 0.0f;                   // the last update's, s
};

// "pressed" with the presser's "quadrant" and "data" (one bit: its device's index) when an
// active local player presses the listener's action on its own device. "activate" without a
// quadrant serves exactly the quadrants that hold a local player.
class MultiUserKeyListener : public qevo::QeUIKeyListener {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MultiUserKeyListener", parent UIKeyListener
    static constexpr uint32_t kTag = qevo::qeFourCC("MUKL");
    explicit MultiUserKeyListener(qevo::QeUIOwner* owner) : QeUIKeyListener(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game's player system. An "action_name" that is no menu action is watched on
    // the menu devices; one they cannot watch is never pressed.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    void configure(const SignInServices& services, const char* actionName);
    virtual bool scanDevices();
    bool isActive(uint32_t quadrant) const { return quadrant < kLocalQuadrants && active[quadrant]; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

protected:
    // True once the menu devices watch the listener's action (a menu action always is).
    bool watchOnDevices();

    static constexpr uint32_t kActionNameBytes = 64;
    SignInServices services;
    char actionName[kActionNameBytes] = {};
    bool watching = false; // the devices watch the action for this listener
    bool active[kLocalQuadrants] = {};
};

// Activated as the key listener; each device on which the action is pressed, once for every
// active player, is invited to the lobby's party. The lobby's invite does nothing yet visible,
// so nothing is emitted.
class PartyInviteKeyListener final : public MultiUserKeyListener {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PartyInviteKeyListener", parent MultiUserKeyListener
    static constexpr uint32_t kTag = qevo::qeFourCC("PIKL");
    explicit PartyInviteKeyListener(qevo::QeUIOwner* owner) : MultiUserKeyListener(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool scanDevices() override; // false: the invites use no input of the screen's
    uint32_t getInvitesAsked() const { return invitesAsked; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    uint32_t invitesAsked = 0;
};

// A toggle whose every step also moves a second value: the current row of its own bound data is
// written into the data bound by "property_2".
class PlayerBannerToggle final : public qevo::QeUIToggle {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlayerBannerToggle", parent UIToggle
    static constexpr uint32_t kTag = qevo::qeFourCC("PBTG");
    explicit PlayerBannerToggle(qevo::QeUIOwner* owner) : QeUIToggle(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onStepped(qevo::QeUIDataBinding& binding) override;
    void release() override; // the second binding goes too
    // Takes over the reference `binding` holds; null drops the one held.
    void setSecondBinding(qevo::QeUIDataBinding* binding);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    qevo::QeUIDataBinding* second = nullptr; // one reference held
};

// A list that acts only on the first input update after it was hidden and shown again: while it
// is shown it takes every other update's input and does nothing with it.
class SingleUserListControl final : public qevo::QeUIList {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SingleUserList", parent UIList
    static constexpr uint32_t kTag = qevo::qeFourCC("SILT");
    explicit SingleUserListControl(qevo::QeUIOwner* owner) : QeUIList(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "playerIndex" (-1) and "main_menu" (false), kept with the control.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    int32_t getPlayerIndex() const { return playerIndex; }
    bool isMainMenu() const { return mainMenu; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    int32_t playerIndex = -1;
    bool mainMenu = false;
    bool gate = false; // set while hidden: the next shown update goes to the list
};

// A toggle each active local player steps with "Menu Left" and "Menu Right" on its own pad:
// "value_changed" and "toggle_left"/"toggle_right" when the bound value moved, else "no_change".
class MultiUserToggle : public qevo::QeUIToggle {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MultiUserToggle", parent UIToggle
    static constexpr uint32_t kTag = qevo::qeFourCC("MUTG");
    explicit MultiUserToggle(qevo::QeUIOwner* owner) : QeUIToggle(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game's player system.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    void configure(const SignInServices& services);
    // The players' steps of this input update; true when one moved the value.
    bool scanDevices();
    bool isActive(uint32_t quadrant) const { return quadrant < kLocalQuadrants && active[quadrant]; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    SignInServices services;
    bool active[kLocalQuadrants] = {};
};

// Plays the colour sequence of the local player shown in its viewport: on "refresh" alone (the
// node's own link handling never runs) it looks its database up again and starts the sequence
// named "player_<local index + 1>_colour" of the player whose viewport index is its own.
class PlayerIdViewportAnim final : public qevo::QeUIXAnimNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "UIPlayerIdViewportAnim", parent UIXAnimNode
    static constexpr uint32_t kTag = qevo::qeFourCC("PIVA");
    explicit PlayerIdViewportAnim(qevo::QeUIOwner* owner) : QeUIXAnimNode(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The XAnim node's properties, then "context" (required: its look-up's error when absent):
    // "viewport_1" to "viewport_4" give the viewport index 0 to 3, any other name -1.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // The players looked up on "refresh"; null: the game's.
    void configure(game::PlayerSystem* players) { this->players = players; }
    // The "context" name, as the layout gives it.
    void setContext(const char* name);
    int32_t getViewportIndex() const { return viewportIndex; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void playPlayerColour();

    game::PlayerSystem* players = nullptr;
    uint32_t context = 0;       // djb2 id of the "context" name
    int32_t viewportIndex = -1; // -1: no viewport, so no player
};

} // namespace ui
