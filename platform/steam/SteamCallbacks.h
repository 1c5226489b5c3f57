// Platform notifications: handlers registered by notification id, and notifications posted by
// the platform (from any thread) that SteamAPI_RunCallbacks delivers on the caller's thread, in
// posting order. The stand-in posts what the real platform would: SteamAPI_PostCallback is how
// its tools and tests say that content was installed.
#pragma once

namespace steam {

constexpr int kDlcInstalledCallback = 1005; // downloadable content was installed

typedef void (*CallbackHandler)(void* context, int id);

// False when 32 handlers are registered already.
bool SteamAPI_RegisterCallback(int id, CallbackHandler handler, void* context);
void SteamAPI_UnregisterCallback(int id, CallbackHandler handler, void* context);
// Queues a notification; at most 64 wait, later ones are dropped (false).
bool SteamAPI_PostCallback(int id);
// Delivers every queued notification to the handlers of its id.
void SteamAPI_RunCallbacks();

} // namespace steam
