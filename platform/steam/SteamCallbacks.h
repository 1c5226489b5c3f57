// Platform events and answers. Handlers are registered by callback id; call-result handlers by the
// 64-bit handle of the one request they await (handle 0 means the platform refused the request,
// and is never registered). Both arrive only inside SteamAPI_RunCallbacks, on the thread that
// runs it, in posting order; they may be posted from any thread. The stand-in posts what the real
// platform would: SteamAPI_PostCallback is also how its tools and tests say that content was
// installed.
#pragma once
#include "platform/steam/SteamApi.h"

#include <cstdint>

namespace steam {

// Callback ids the game listens for.
enum SteamCallbackId : int {
    kEncryptedAppTicketResponse = 154,
    kPersonaStateChange = 304,
    kGameOverlayActivated = 331,
    kGameLobbyJoinRequested = 333,
    kLobbyEnter = 504,
    kLobbyDataUpdate = 505,
    kLobbyChatUpdate = 506,
    kLobbyMatchList = 510,
    kLobbyCreated = 513,
    kSteamShutdown = 704,
    kDlcInstalledCallback = 1005, // downloadable content was installed
    kUserStatsReceived = 1101,
    kLeaderboardFindResult = 1104,
    kLeaderboardScoresDownloaded = 1105,
    kLeaderboardScoreUploaded = 1106,
    kP2PSessionRequest = 1202,
    kP2PSessionConnectFail = 1203,
};

constexpr uint32_t kMaxCallbackData = 256; // bytes an event or answer carries

// `data` is valid during the call only; null when the event carries nothing.
typedef void (*CallbackHandler)(void* context, int id, const void* data, uint32_t size);
typedef void (*CallResultHandler)(void* context, SteamAPICall_t call, const void* data, uint32_t size, bool ioFailure);

// False when 32 handlers are registered already.
bool SteamAPI_RegisterCallback(int id, CallbackHandler handler, void* context);
void SteamAPI_UnregisterCallback(int id, CallbackHandler handler, void* context);
// False for the refused handle 0, or when 32 are registered already.
bool SteamAPI_RegisterCallResult(SteamAPICall_t call, CallResultHandler handler, void* context);
void SteamAPI_UnregisterCallResult(SteamAPICall_t call, CallResultHandler handler, void* context);

// The platform's side. At most 64 events and answers wait; later ones are dropped (false), as
// is data over kMaxCallbackData bytes.
bool SteamAPI_PostCallback(int id, const void* data = nullptr, uint32_t size = 0);
SteamAPICall_t SteamAPI_BeginCall(); // a new handle, never 0
bool SteamAPI_CompleteCall(SteamAPICall_t call, const void* data, uint32_t size, bool ioFailure);

// Delivers every waiting event to the handlers of its id and every answer to its call's handlers;
// an answer nobody awaits is dropped.
void SteamAPI_RunCallbacks();

} // namespace steam
