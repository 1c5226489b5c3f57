// The video module ("VideoModule"): plays full-screen videos. Its console commands
// "playvideo" and "stopvideo" are registered by the engine application with the module as
// context. There is no video player, so both commands find none.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

struct QeConsoleArgList;

class QeVideoModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "VideoModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // "playvideo" ("%s<filename>"): 14 when there is no player.
    static QEerrno onPlayVideo(const QeConsoleArgList& args, void* module);
    // "stopvideo": prints "Stopping playback" and stops playback; 14 when there is no player.
    static QEerrno onStopVideo(const QeConsoleArgList& args, void* module);
};

} // namespace qevo
