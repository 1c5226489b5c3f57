#include "architecture/high_level/sound/QeSoundSystem.h"

namespace qevo {

QeSoundSystem* QeSoundSystem::instance = nullptr;

QeSoundSystem::QeSoundSystem()
{
    instance = this;
}

QeSoundSystem::~QeSoundSystem()
{
    if (instance == this)
        instance = nullptr;
}

QEerrno QeSoundSystem::post(const QeSoundPlay& play)
{
    if (playCount >= MAX_PLAYS)
        return QE_ENOBUFS;
    plays[playCount++] = play;
    return QE_OK;
}

void QeSoundGameObject::setPosition(const float where[3])
{
    for (int i = 0; i < 3; ++i)
        position[i] = where[i];
}

QEerrno QeSoundGameObject::play(const QeSoundEventDescriptionHandle& event, bool relative, const float where[3])
{
    if (!event.isValid())
        return QE_EINVAL;
    QeSoundSystem* system = QeSoundSystem::getInstance();
    if (system == nullptr)
        return QE_OK;
    QeSoundPlay p{event.id, this, relative, {where[0], where[1], where[2]}};
    return system->post(p);
}

QEerrno QeSoundGameObject::playEvent(const QeSoundEventDescriptionHandle& event)
{
    return play(event, false, position);
}

QEerrno QeSoundGameObject::playEvent(const QeSoundEventDescriptionHandle& event, const float listenerRelative[3])
{
    return play(event, true, listenerRelative);
}

} // namespace qevo
