// The playlist manager's list of offered playlists.
#include "gameplay/network/PlaylistManager.h"

namespace network {

bool PlaylistManager::addPlaylist(const Playlist* playlist)
{
    // The null test comes first because the later tests read the id. The capacity test keeps the
    // write below in bounds: with 31 listed, the next goes to index 31 and a further one is
    // refused.
    if (playlist == nullptr || playlist->id == Playlist::kAnyId || playlistCount >= kMaxPlaylists ||
        findPlaylist(playlist->id) != nullptr)
        return false;
    playlists[playlistCount++] = playlist;
    return true;
}

const Playlist* PlaylistManager::findPlaylist(uint32_t id) const
{
    if (id == Playlist::kAnyId)
        return nullptr;
    for (uint32_t i = 0; i < playlistCount; ++i)
        if (playlists[i]->id == id)
            return playlists[i];
    return nullptr;
}

} // namespace network
