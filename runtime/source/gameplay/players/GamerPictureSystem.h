// The players' platform pictures: twelve picture slots, one per player slot, and a default
// picture. Every frame the system reads each player's online user id; a new id is queued and the
// pictures are fetched one at a time from the platform (the avatar's pixels, red and blue
// swapped for the texture), made into the slot's texture on the render side, and handed out by
// player or by slot; a player without a loaded picture gets the default one. Update thread only,
// but for the render side's completion (see GamerPicTextureInterface).
#pragma once
#include "architecture/high_level/net_session/QeOnlineUserId.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/players/GamerPictureTextures.h"

#include <cstdint>

namespace qevo {
class QeGfxDX11;
class QeRnPluginHost;
class QeUIOverrideTable;
} // namespace qevo

namespace game {

class Player;

enum GamerPictureFetchState : uint32_t {
    GAMER_PICTURE_IDLE = 0,
    GAMER_PICTURE_NEW_ID = 1,
    GAMER_PICTURE_REQUESTED = 2, // queued or being fetched
    GAMER_PICTURE_LOADED = 3,
    GAMER_PICTURE_FAILED = 4,
};

// What the system reads of the players; the game's players by default, tests give their own.
class GamerPicturePlayers {
public:
    virtual ~GamerPicturePlayers();
    // The player of a slot (0-11) when it is a local profile player or a remote player.
    virtual const Player* playerOf(uint32_t slot) const = 0;
    // The player's online user id: its lobby slot's when it has a complete one, else its signed-in
    // local user's; false when neither gives one.
    virtual bool onlineUserIdOf(const Player& player, qevo::QeOnlineUserId& out) const = 0;
    // Whether the player's local user index names a signed-in user of the platform.
    virtual bool isPlatformUser(const Player& player) const = 0;
};

// Where avatars come from; the platform's friends and utilities services by default.
class GamerPictureAvatars {
public:
    enum Result { ePending, eFetched, eFailed };
    virtual ~GamerPictureAvatars();
    // The user's avatar as RGBA rows into `pixels` (at most `capacity` bytes). Pending while the
    // platform is still fetching the user's information: ask again on a later frame.
    virtual Result fetch(const qevo::QeOnlineUserId& user, uint8_t* pixels, uint32_t capacity, uint32_t* width,
                         uint32_t* height) = 0;
};

class SteamGamerPictureAvatars final : public GamerPictureAvatars {
public:
    Result fetch(const qevo::QeOnlineUserId& user, uint8_t* pixels, uint32_t capacity, uint32_t* width,
                 uint32_t* height) override;
};

// Told when a fetch ends: (user data, ok, the slot's player index).
typedef void (*GamerPictureLoaded)(void* userData, bool ok, uint32_t playerIndex);

struct GamerPictureSlot {
    qevo::QeOnlineUserId userId;
    uint32_t fetchState = GAMER_PICTURE_IDLE;
    GamerPicTextureInterface picture;
    uint32_t playerIndex = 0;
};

class GamerPictureLoader;

// Fetches one picture: asks the platform for the avatar (waiting while it is fetched), posts the
// pixels to the slot's picture and waits until the render side has them.
class GamerPictureFetchJob {
public:
    static constexpr uint32_t kPixelBytes = 16400;
    enum JobState { eIdle = 0, eFetch = 1, eWaitForTexture = 2 };

    GamerPictureFetchJob(GamerPictureLoader& owner) : owner(owner) {}
    bool start(uint32_t slot);
    void finish(bool ok);
    void run();
    // The slot's picture was made again: pixels posted to the old one are posted again.
    void repost();

    bool isBusy() const { return busy; }
    void cancel() { cancelled = true; }
    uint32_t getSlot() const { return slot; }
    JobState getState() const { return state; }
    void setCallback(GamerPictureLoaded function, void* data)
    {
        callback = function;
        callbackData = data;
    }

private:
    void fetch();
    void post();

    GamerPictureLoader& owner;
    bool busy = false;
    bool cancelled = false;
    uint32_t slot = 0;
    JobState state = eIdle;
    uint32_t width = 0, height = 0; // of the fetched pixels
    GamerPictureLoaded callback = nullptr;
    void* callbackData = nullptr;
    uint8_t pixels[kPixelBytes] = {};
};

class GamerPictureSystem;

// The fetch queue, the fetch job and the render side's texture factory.
class GamerPictureLoader {
public:
    static constexpr uint32_t kQueueCapacity = 12;

    GamerPictureLoader(GamerPictureSystem& system, GamerPictureAvatars& avatars) : system(system), avatars(avatars) {}
    ~GamerPictureLoader();

    // Queues a slot's fetch; nothing when its user id is already queued or being fetched; 12 when
    // the queue is full.
    qevo::QEerrno queue(uint32_t slot);
    // Drops the queued requests for `user` (their slots go idle) or cancels its running fetch.
    void cancel(const qevo::QeOnlineUserId& user);
    // The job's step, then the next request when the job is free.
    void update();
    uint32_t getQueuedCount() const { return queuedCount; }
    GamerPictureFetchJob& getJob() { return job; }

    // Main thread, while the update thread is idle: registers the texture factory with the
    // published renderer when it has a device, again when the renderer changes. True when the
    // factory joined a renderer on this call (the pictures must then be made again).
    bool joinRenderer(qevo::QeGfxDX11* device, qevo::QeIAllocPool& pool);

private:
    friend class GamerPictureFetchJob;
    struct Request {
        uint32_t slot;
        uint32_t flags;
    };
    void leaveRenderer();
    void startNext();

    GamerPictureSystem& system;
    GamerPictureAvatars& avatars;
    Request requests[kQueueCapacity] = {};
    uint32_t queuedCount = 0;
    qevo::QeOnlineUserId current;
    bool hasCurrent = false;
    GamerPictureFetchJob job{*this};
    GamerPicTextureFactory* factory = nullptr;
    qevo::QeIAllocPool* factoryPool = nullptr;
    qevo::QeRnPluginHost* host = nullptr;
    qevo::QeGfxDX11* device = nullptr;
};

class GamerPictureSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GamerPicSystem", parent GameSubsystem
    static const GameSubsystemPools pools;         // "IXO_NETWORK" (APPLICATION)
    static constexpr uint32_t kSlots = 12;

    // Null sources: the game's players and the platform's avatars.
    explicit GamerPictureSystem(GamerPicturePlayers* players = nullptr, GamerPictureAvatars* avatars = nullptr);
    ~GamerPictureSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the pool (14 without it) and makes the loader; without either the pictures stay at
    // the default.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;
    // Main thread, while the update thread is idle: joins the published renderer, and names each
    // loaded slot's picture in `overrides` (null: none) from the next update on.
    void synchronise(qevo::QeGfxDX11* device, qevo::QeUIOverrideTable* overrides = nullptr);

    // The default picture for a signed-in platform user of this machine; else the loaded slot
    // picture of the player's online user id; else the default picture.
    const GamerPicTextureInterface* getPictureForPlayer(const Player& player) const;
    // The slot's picture once loaded, else the default picture.
    const GamerPicTextureInterface* getPictureForSlot(uint32_t index) const;
    const GamerPicTextureInterface* getDefaultPicture() const { return &defaultPicture; }
    void setLoaderCallback(GamerPictureLoaded function, void* userData);

    GamerPictureSlot* getSlot(uint32_t index) { return index < kSlots ? &slots[index] : nullptr; }
    GamerPictureLoader* getLoader() { return loader; }

private:
    void watchPlayers();
    // The pictures' create commands must reach the factory that just joined: each picture is
    // made again under its handle, and a loaded slot fetches again.
    void remakePictures();
    static void remakeInterface(GamerPicTextureInterface& picture);
    // A loaded slot's picture is the texture object of the override "GamerPics.<slot>", which
    // the screens name once the slot is loaded; the renderer lends its texture by the handle.
    void nameReadyPictures();
    static constexpr uint32_t kPictureNameBytes = 16;

    GamerPicturePlayers* players;
    GamerPictureAvatars* avatars;
    SteamGamerPictureAvatars steamAvatars;
    GamerPictureSlot slots[kSlots];
    qevo::QeOnlineUserId defaultUserId;
    GamerPicTextureInterface defaultPicture;
    GamerPictureLoader* loader = nullptr;
    qevo::QeIAllocPool* taken[1] = {};
    qevo::QeUIOverrideTable* pictureNames = nullptr; // the UI system's; not owned
    uint64_t namedHandles[kSlots] = {};              // what each slot's override names; 0 none
};

} // namespace game
