// The session hub's two ends over TCP on 127.0.0.1: the hub serves one request a connection
// (SteamHubProtocol.h) in arrival order, so uploads to a board never interleave; a client sends one
// request and reads the whole answer. Both ends give up on a peer silent for kHubTimeoutMs.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace steam {

constexpr int kHubTimeoutMs = 5000;

// A listening socket on 127.0.0.1:`port` (0: any free port), its port in *bound; -1 with errno
// set when it cannot be opened.
int OpenHubSocket(uint16_t port, uint16_t* bound);
// Serves requests on `listener` until *stop is set (checked at least every quarter second); the
// answers come from AnswerHubRequest. Closes nothing.
void ServeHub(int listener, const volatile sig_atomic_t* stop);

// Sends `request` to the hub at `address` ("127.0.0.1:PORT") and reads its answer, at most
// `answerMax` bytes, into *answer; false when the hub cannot be reached, goes silent or answers
// more than that.
bool ExchangeWithHub(const char* address, const std::string& request, size_t answerMax, std::string* answer);

} // namespace steam
