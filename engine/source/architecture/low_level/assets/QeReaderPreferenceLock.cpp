// Readers-preference lock over two platform semaphores.
#include "architecture/low_level/assets/QeReaderPreferenceLock.h"

namespace qevo {

// Lets readers share access while a writer has it alone: mutex guards readerCount, and the writer
// semaphore is held by one writer or by the readers as a group.
QeReaderPreferenceLock::QeReaderPreferenceLock() : mutex(1, 1), writer(1, 1), readerCount(0) {}

void QeReaderPreferenceLock::lockRead()
{
    mutex.wait(QE_WAIT_INFINITE);
    // The first reader waits while holding mutex, so later readers queue behind it until the
    // writer leaves.
    if (++readerCount == 1)
        writer.wait(QE_WAIT_INFINITE);
    mutex.release(1);
}

void QeReaderPreferenceLock::unlockRead()
{
    mutex.wait(QE_WAIT_INFINITE);
    if (--readerCount == 0)
        writer.release(1);
    mutex.release(1);
}

void QeReaderPreferenceLock::lockWrite()
{
    writer.wait(QE_WAIT_INFINITE);
}

void QeReaderPreferenceLock::unlockWrite()
{
    writer.release(1);
}

} // namespace qevo
