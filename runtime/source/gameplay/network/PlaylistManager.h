// The online playlists and the session manager, as the online event structure needs them: the current playlist's choice lists and whether a session is in progress.
#pragma once
#include <cstdint>

namespace network {

// One playlist: the lists a playlist championship draws its events from. Fixed capacities; a
// list's count never exceeds its capacity.
struct Playlist {
    static constexpr uint32_t kMaxTracks = 32;
    static constexpr uint32_t kMaxChoices = 16;
    static constexpr uint32_t kNameBytes = 32;
    static constexpr uint32_t kAnyId = 0xFFFFFFFFu; // the "any" playlist

    uint32_t id = 0;
    char name[kNameBytes] = {};

    char tracks[kMaxTracks][kNameBytes] = {};
    uint32_t trackCount = 0;
    int32_t raceModes[kMaxChoices] = {};
    uint32_t raceModeCount = 0;
    int32_t gridOrders[kMaxChoices] = {};
    uint32_t gridOrderCount = 0;
    int32_t damageOptions[kMaxChoices] = {};
    uint32_t damageOptionCount = 0;
    char powerupSets[kMaxChoices][16] = {};
    uint32_t powerupSetCount = 0;
    int32_t kartClasses[kMaxChoices] = {};
    uint32_t kartClassCount = 0;
    int32_t modifiers[kMaxChoices] = {}; // modifier numbers 0 to 6
    uint32_t modifierCount = 0;
    int32_t profileChoices[kMaxChoices] = {};
    uint32_t profileChoiceCount = 0;
};

// The current playlist and the playlists the back end offers (not owned; each outlives its place
// in the list).
class PlaylistManager {
public:
    static constexpr uint32_t kMaxPlaylists = 32;

    const Playlist* getCurrentPlaylist() const { return current; } // null when none
    void setCurrentPlaylist(const Playlist* playlist) { current = playlist; } // not owned

    // False when the list is full or the id is the any-playlist id or already listed.
    bool addPlaylist(const Playlist* playlist);
    void clearPlaylists() { playlistCount = 0; }
    uint32_t getPlaylistCount() const { return playlistCount; }
    uint32_t getPlaylistId(uint32_t index) const { return index < playlistCount ? playlists[index]->id : 0; }
    // Null for an id not listed (the any-playlist id included).
    const Playlist* findPlaylist(uint32_t id) const;

private:
    const Playlist* current = nullptr;
    const Playlist* playlists[kMaxPlaylists] = {};
    uint32_t playlistCount = 0;
};

class SessionManager {
public:
    bool hasSessionInProgress() const { return inProgress; }
    void setSessionInProgress(bool value) { inProgress = value; }
    // The current session's status; -1 while there is no current session.
    int32_t getCurrentStatus() const { return currentStatus; }
    void setCurrentStatus(int32_t status) { currentStatus = status; }
    void reset()
    {
        inProgress = false;
        currentStatus = -1;
    }

private:
    bool inProgress = false;
    int32_t currentStatus = -1;
};

} // namespace network
