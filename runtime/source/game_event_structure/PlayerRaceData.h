// A player's race data: what the kart reads while it races and the score record. The award
// list holds at most eight awards in ascending time, oldest first; a full list drops its oldest
// before taking another.
#pragma once
#include <cstdint>

namespace game {

class Player;

// Who else hears of a score: the host when this machine is a network client, else the player's
// kart. The race systems implement it; tests record.
class RaceScoreListener {
public:
    virtual bool isNetworkClient() const = 0;
    virtual void sendScoreToHost(Player* owner, int32_t points) = 0;
    virtual void addKartScore(Player* owner, int32_t points) = 0; // only when the player has a kart

protected:
    ~RaceScoreListener() = default;
};

struct RaceScoreAward {
    int32_t points;
    float time; // game time, seconds
};

class PlayerRaceData {
public:
    static constexpr uint32_t kMaxAwards = 8;

    explicit PlayerRaceData(Player* owner = nullptr) : owner(owner) {}

    void reset();
    // Nothing for 0 points. On a network client the points only go to the host. Otherwise the
    // score grows, an award {points, gameTime + 1} is appended and the first score's time is
    // kept; `listener` may be null.
    void addScore(int32_t points, float gameTime, RaceScoreListener* listener);
    // Sets the score and inserts each pair before the first award with a later time.
    void applyReceivedScores(int32_t newScore, const RaceScoreAward* pairs, uint32_t count);

    Player* getOwner() const { return owner; }
    int32_t getScore() const { return score; }
    int32_t getScoreCopy() const { return scoreCopy; }
    bool hasFirstScore() const { return firstScore; }
    float getFirstScoreTime() const { return firstScoreTime; }
    uint32_t getAwardCount() const { return awardCount; }
    const RaceScoreAward& getAward(uint32_t i) const; // i below getAwardCount()
    // The race data's time; negative while unset.
    float getTimeValue() const { return timeValue; }
    void setTimeValue(float seconds) { timeValue = seconds; }

    // What the kart reads while it races.
    uint32_t positionIndex = 0;
    uint8_t finished = 0;
    uint8_t locked = 0;   // the kart takes no force feedback while set
    uint8_t immune = 0;   // invincibility: the kart looks chrome
    uint8_t chrome = 0;
    uint8_t idleKick = 0; // the player idled past the kick time
    uint8_t splatted = 0; // a balloon splat covers the player's screen
    uint8_t smoked = 0;   // the player drove into a smoke screen
    uint8_t safetyCar = 0; // a safety car is out (the HUD shows it)
    uint8_t wet = 0;       // a wet weather rains on the player

    // Per race: the race manager copies the kart's progress here each frame and fills the rest
    // at the finish. resetRace clears them with the finished flag.
    void resetRace();
    int32_t lap = 0;              // from 1 once racing
    int32_t racePosition = 0;     // 0 the leader
    uint32_t progressWord = 0;    // the progress value after the position
    float raceDistance = 0.0f;    // m along the race
    float speed = 0.0f;           // m/s
    float bestLapTime = 0.0f;     // s; 0 without a lap
    float finishTime = 0.0f;      // s of race time at the finish
    int32_t finishTimeValid = 0;  // the finish time counts (the kart crossed the line)
    int32_t raceDataCount = 0;    // the final-order number (elimination order)
    float raceDataValue = 0.0f;
    int32_t scoreRank = 0;        // 0 the highest score, when the race ranks by score
    int32_t finalPosition = 0;    // place in the final order
    int32_t teamIndex = -1;       // -1 without a team
    uint8_t eliminated = 0;       // out of an Elimination race
    uint8_t finalLapAnnounced = 0;

private:
    void dropOldestWhenFull();
    void insertAward(const RaceScoreAward& award);

    Player* owner; // not owned
    int32_t score = 0;
    bool firstScore = false;
    float firstScoreTime = 0.0f;
    int32_t scoreCopy = 0;
    uint32_t awardCount = 0;
    RaceScoreAward awards[kMaxAwards] = {};
    float timeValue = -1.0f;
};

// The scores message of the race network: four players with one score each and six awards
// naming their player by number 0 to 3 (time as an offset from now).
struct RaceScoresMessage {
    struct Award {
        int32_t points;
        uint32_t player; // 0 to 3
        float timeOffset;
    };
    PlayerRaceData* players[4]; // null where the player has no race data
    int32_t scores[4];
    Award awards[6];
};
// Applies each present player's score and its non-zero awards, timed offset + gameTime.
void applyRaceScoresMessage(const RaceScoresMessage& message, float gameTime);

} // namespace game
