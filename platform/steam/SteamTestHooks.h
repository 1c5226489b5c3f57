// What tests may do to the platform stand-in that the real platform would do on its own: fail or
// die part way through writing a cloud file, lose its connection, ban an account. Each switch is
// one for the process, kept across SteamAPI_Init and SteamAPI_Shutdown; tests put it back.
#pragma once
#include <cstdint>

namespace steam {

// The steps of a cloud file write, in order. Data is written in 256-byte pieces, the hook asked
// before each piece with the bytes written so far.
enum class RemoteWriteStep { Open, Data, Sync, Rename, SyncFolder };
enum class RemoteWriteAction { Continue, Fail, Kill }; // Kill: the process dies at once (SIGKILL)

typedef RemoteWriteAction (*RemoteWriteHook)(void* context, RemoteWriteStep step, uint32_t bytesWritten);

// One hook for the process; null removes it.
void SetRemoteWriteHook(RemoteWriteHook hook, void* context);

// The signed-in user's connection (BLoggedOn); on by default.
void SetLoggedOn(bool loggedOn);
// Whether accounts have avatars (GetMediumFriendAvatar); on by default. Every individual account
// has one made from its number.
void SetAvatarsShown(bool shown);

// Whether the account is banned from secured servers (BIsVACBanned); off by default.
void SetVACBanned(bool banned);

} // namespace steam
