// The per-frame timing record handed to every module schedule; a copy is valid for one call.
#pragma once

namespace qevo {

struct QeFrameTiming {
    bool paused;
    bool wasPaused;
    double gameDelta;  // s; 0 while paused
    double realDelta;  // s
    double gameTime;   // s, accumulated
    double realTime;   // s, accumulated
};

} // namespace qevo
