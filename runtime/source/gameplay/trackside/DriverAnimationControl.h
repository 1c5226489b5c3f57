// The drivers' animation outside normal driving: the line-up, the intro on the starting grid and
// the podium. The system plays nothing itself: it turns the sequencer's two messages into
// requests and control parameters on the driver network of the kart concerned, by the mode the
// race flow and the front end's sequencer control set and by the event's team mode.
// Subscriptions exist only while their mode is current. Update thread.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"

#include <cstdint>

namespace game {

class KartMorphemeComponent;

// "SEQUENCER_TRIGGER_TRACK_ANIMATION": line-up slot, grid kart index or podium place; the
// animation (-1: drawn from randomMin..randomMax).
struct SequencerTrackAnimationMessage {
    GameMessageHeader header;
    int32_t slot;
    int32_t animationId;
    int32_t randomMin;
    int32_t randomMax;
};

// "SEQUENCER_TRIGGER_SET_POSITION": where the driver of a podium place stands.
struct SequencerSetPositionMessage {
    GameMessageHeader header;
    int32_t flag; // always 1
    int32_t place;
    qevo::QeMatrix4 placement;
};

// What the driver animation reads of the race. Kart indices and places run 0 to 11.
class DriverAnimationRace {
public:
    static constexpr uint32_t kPlaces = 12;
    // The kart's animation component; null when the kart or its player is absent.
    virtual KartMorphemeComponent* getKartAnimation(int32_t kartIndex) = 0;
    // The line-up slot of the kart's race data; -1 when the kart, player or race data is absent.
    virtual int32_t getLineUpSlot(int32_t kartIndex) = 0;
    // The event's team mode: 0 none, 1 two teams, 2 three, 3 four, 4 six.
    virtual int32_t getTeamMode() = 0;
    // Kart indices by podium place for the team mode; the count written (at most kPlaces).
    virtual uint32_t collectPodiumKarts(int32_t teamMode, int32_t karts[kPlaces]) = 0;
    // The kart's player is stepped by the sequencer on the podium.
    virtual bool isScriptedPodium(int32_t kartIndex) = 0;
    // The kart's look as it stands once its driver is placed on the podium.
    virtual void resetPodiumDisplay(int32_t kartIndex) = 0;

protected:
    ~DriverAnimationRace() = default;
};

class GameModule;

// The game's answers: karts of the kart module, race data of their players, the race manager's
// team mode and final results, teams by score.
class GameDriverAnimationRace final : public DriverAnimationRace {
public:
    KartMorphemeComponent* getKartAnimation(int32_t kartIndex) override;
    int32_t getLineUpSlot(int32_t kartIndex) override; // the place in the final order
    int32_t getTeamMode() override;
    uint32_t collectPodiumKarts(int32_t teamMode, int32_t karts[kPlaces]) override;
    bool isScriptedPodium(int32_t kartIndex) override;
    void resetPodiumDisplay(int32_t kartIndex) override;
    GameModule* game = nullptr; // not owned
};

class DriverAnimationControlSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DriverAnimSys", parent GameSubsystem
    static const GameSubsystemPools pools;        // none
    static constexpr uint32_t kPlaces = DriverAnimationRace::kPlaces;
    static constexpr uint32_t kAnimationValues = 13; // grid-intro moves
    static constexpr uint32_t kGridIntroSeed = 305419896;
    static constexpr float kPodiumExtrasTime = 27.5f; // s: when the other places stop
    enum Mode : int32_t { eLineUp = 0, eGridIntro = 1, eRace = 2, ePodium = 3, eOff = 4 };
    enum TeamMode : int32_t { eNoTeams = 0, eTwoTeams = 1, eThreeTeams = 2, eFourTeams = 3, eSixTeams = 4 };
    // The driver network's request and parameter slots the messages drive.
    enum RequestSlot : uint32_t {
        eReqLineUp = 0,
        eReqGridIntro = 1,
        eReqWinner = 3,
        eReqSecond = 4,
        eReqThird = 5,
        eReqPodiumNear = 6,
        eReqPodiumOther = 7,
        eReqTeamWinnerFirst = 8,
        eReqTeamWinnerSecond = 9,
    };
    enum ParameterSlot : uint32_t {
        eParLineUp = 1,
        eParGridIntro = 2,
        eParLineUpExtra = 5,
        eParWinner = 4,
        eParSecond = 6,
        eParSecondFollows = 7,
        eParThird = 8,
        eParThirdFollows = 9,
        eParPodiumOther = 10,
    };

    DriverAnimationControlSystem();
    ~DriverAnimationControlSystem() override; // cancels every subscription
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno shutdown() override; // drops the current mode's subscriptions

    // Drops the current mode's subscriptions, then takes the new mode's (line-up and podium
    // rebuild their tables first). Setting the same mode again takes them afresh.
    void setMode(int32_t newMode);
    int32_t getMode() const { return mode; }
    // Every grid-intro move free again; the race flow calls it after each intro.
    void ResetAnimationIndex();
    uint32_t getIndexResets() const { return indexResets; }
    // The sequencer's step of a scripted podium driver: true once finished.
    bool animateStep(float time, int32_t place, KartMorphemeComponent* kart, int32_t step);

    // The celebration the winner drew, -1 when none; the sequencer clears it when a sequence ends.
    int32_t getCelebration() const { return celebration; }
    void clearCelebration() { celebration = -1; }
    float getPodiumStepTime() const { return podiumStepTime; }
    int32_t getPodiumKart(uint32_t place) const { return place < kPlaces ? podium[place] : -1; }
    int32_t getLineUpKart(uint32_t slot) const { return slot < kPlaces ? lineUp[slot] : -1; }
    int32_t getPoolEntry(uint32_t i) const { return i < kAnimationValues ? pool[i] : -1; }

    // Links; the game's race view when none is set (with an owner).
    void setRace(DriverAnimationRace* view) { race = view; }
    DriverAnimationRace* getRace();
    // D7: every generator of the system from `seed`, and the grid intro's clock re-seeding from
    // a count instead of the clock, so a seeded race repeats.
    void seedRandom(uint32_t seed);

    // What the system did, oldest first, for the race's summary and tests (at most kLogSize).
    enum Action : uint8_t { eSetAndRequest, eRandomAndRequest, eParameter, eRequest, ePlace };
    struct LogEntry {
        int8_t mode;
        int8_t kart;
        uint8_t action;
        uint8_t request;
        uint8_t parameter;
        float value;
    };
    static constexpr uint32_t kLogSize = 256;
    uint32_t getLogCount() const { return logCount < kLogSize ? logCount : kLogSize; }
    const LogEntry& getLogEntry(uint32_t i) const { return log[i]; }
    uint32_t getLogDropped() const { return logCount > kLogSize ? logCount - kLogSize : 0; }
    uint32_t getModeChanges() const { return modeChanges; }
    // The modes set, oldest first (at most kModeHistory kept).
    static constexpr uint32_t kModeHistory = 16;
    uint32_t getModeHistoryCount() const { return modeChanges < kModeHistory ? modeChanges : kModeHistory; }
    int32_t getModeHistory(uint32_t i) const { return modeHistory[i]; }
    void clearLog() { logCount = 0; }

private:
    void subscribeMode();
    void unsubscribeMode();
    void rebuildLineUp();
    void rebuildPodium();
    KartMorphemeComponent* kartOf(int32_t kartIndex);
    void onLineUpAnimation(const GameMessageHeader* record);
    void onGridIntroAnimation(const GameMessageHeader* record);
    void onPodiumAnimation(const GameMessageHeader* record);
    void onPodiumPosition(const GameMessageHeader* record);
    void playPodiumPlace(int32_t place, int32_t kartIndex, int32_t value);
    int32_t takeAnimationIndex();
    int32_t drawCelebration(int32_t min, int32_t max);
    // The parameter then the request on the kart's driver, logged.
    void setAndRequest(int32_t kartIndex, uint32_t request, uint32_t parameter, int32_t value);
    void setParameter(int32_t kartIndex, uint32_t parameter, float value);
    void record(int32_t kartIndex, Action action, uint32_t request, uint32_t parameter, float value);
    uint32_t clockMilliseconds();

    int32_t mode = eOff;
    int32_t lineUp[kPlaces] = {};
    int32_t podium[kPlaces] = {};
    uint32_t podiumCount = 0;
    int32_t teamMode = eNoTeams; // read when the podium mode begins
    MessageSubscription lineUpHandler;
    MessageSubscription gridIntroHandler;
    MessageSubscription podiumAnimationHandler;
    MessageSubscription podiumPositionHandler;

    int32_t pool[kAnimationValues] = {};
    int32_t celebration = -1;
    float podiumStepTime = 0.0f;
    uint32_t indexResets = 0;
    // One generator per use, seeded on first use.
    enum Generator : uint32_t { eGenLineUp, eGenGridIntro, eGenPodiumValue, eGenCelebration, eGenStep, eGenerators };
    qevo::QeRandom& generator(Generator which);
    qevo::QeRandom generators[eGenerators];
    bool generatorSeeded[eGenerators] = {};
    bool seeded = false;
    uint32_t seed = 0;
    uint32_t clockTicks = 0;

    DriverAnimationRace* race = nullptr; // not owned
    GameDriverAnimationRace gameRace;
    LogEntry log[kLogSize] = {};
    uint32_t logCount = 0;
    uint32_t modeChanges = 0;
    int8_t modeHistory[kModeHistory] = {};
};

} // namespace game
