// Critical sections: recursive pthread mutexes in the caller's storage.
#include "platform/win32/W32CriticalSection.h"

#include <pthread.h>

namespace w32 {

// Builds the pthread mutex directly in the section's opaque bytes, so nothing is allocated. A
// section must be initialised before use, stay at its address, and be deleted when no thread holds
// it.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CriticalSection::opaque), "critical section storage too small");
static_assert(alignof(pthread_mutex_t) <= 8, "critical section storage misaligned");

static pthread_mutex_t* mutexOf(CriticalSection* section)
{
    return reinterpret_cast<pthread_mutex_t*>(section->opaque);
}

void initializeCriticalSection(CriticalSection* section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Lets the owning thread enter again without deadlock; each enter needs its own leave.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutexOf(section), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void deleteCriticalSection(CriticalSection* section)
{
    pthread_mutex_destroy(mutexOf(section));
}

void enterCriticalSection(CriticalSection* section)
{
    pthread_mutex_lock(mutexOf(section));
}

bool tryEnterCriticalSection(CriticalSection* section)
{
    // Returns at once, with false when another thread holds the section.
    return pthread_mutex_trylock(mutexOf(section)) == 0;
}

void leaveCriticalSection(CriticalSection* section)
{
    pthread_mutex_unlock(mutexOf(section));
}

} // namespace w32
