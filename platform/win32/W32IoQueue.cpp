// A small pool of I/O threads, started with the first transfer, fed from one FIFO queue.
#include "platform/win32/W32IoQueue.h"

#include "platform/win32/W32Event.h"
#include "platform/win32/W32File.h"

#include <thread>
#include <vector>

namespace w32 {

namespace {

// Runs overlapped reads and writes on worker threads that share one list linked through
// Overlapped::next. A transfer enters at the tail through submit, and loop takes it from the head,
// does the file call without holding the queue lock and passes the outcome to finish. Transfers
// that cancel pulls out before they start end in finish too, going from kQueued straight to kDone.
// The queue's lock guards the list, the stopping flag and the starting of the threads.
class IoQueue {
public:
    // Transfers still queued at this point are carried out, not dropped: loop returns only once
    // stopping is set and the list is empty, and the joins wait for that.
    ~IoQueue()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        work.notify_all();
        for (std::thread& t : threads)
            t.join();
    }

    void submit(Overlapped* op)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (threads.empty())
                for (uint32_t i = 0; i < kThreads; ++i)
                    threads.emplace_back([this]() { loop(); });
            // Set before the transfer is linked and under the lock, so a worker cannot store
            // kRunning first and have it overwritten.
            __atomic_store_n(&op->state, kQueued, __ATOMIC_RELEASE);
            op->next = nullptr;
            if (tail != nullptr)
                tail->next = op;
            else
                head = op;
            tail = op;
        }
        work.notify_one();
    }

    // Completes every queued transfer of `file` with kErrorOperationAborted.
    void cancel(File* file)
    {
        Overlapped* cancelled = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock);
            Overlapped** link = &head;
            // The tail is rebuilt during the walk as the last transfer kept, and stays null when
            // none is.
            tail = nullptr;
            while (*link != nullptr) {
                Overlapped* op = *link;
                if (op->file == file) {
                    *link = op->next;
                    op->next = cancelled;
                    cancelled = op;
                } else {
                    tail = op;
                    link = &op->next;
                }
            }
        }
        while (cancelled != nullptr) {
            // Read before finish, after which the Overlapped may no longer exist.
            Overlapped* next = cancelled->next;
            finish(cancelled, kErrorOperationAborted, 0);
            cancelled = next;
        }
    }

    // Stores the outcome and sets the event; the Overlapped may be gone once the event is set.
    static void finish(Overlapped* op, uint32_t error, uint32_t transferred)
    {
        // Both are copied out first because the owner may reuse the Overlapped as soon as kDone is
        // visible.
        File* file = op->file;
        Handle event = op->event;
        op->error = error;
        op->transferred = transferred;
        __atomic_store_n(&op->state, kDone, __ATOMIC_RELEASE);
        if (event != nullptr)
            setEvent(event);
        std::lock_guard<std::mutex> guard(file->lock);
        if (--file->inflight == 0)
            file->idle.notify_all();
    }

private:
    void loop()
    {
        for (;;) {
            Overlapped* op;
            {
                std::unique_lock<std::mutex> guard(lock);
                work.wait(guard, [this]() { return stopping || head != nullptr; });
                if (head == nullptr)
                    return;
                op = head;
                head = op->next;
                if (head == nullptr)
                    tail = nullptr;
                __atomic_store_n(&op->state, kRunning, __ATOMIC_RELEASE);
            }
            uint32_t done = 0;
            uint32_t error;
            if (op->kind == 0) {
                error = fileBackend().pread(op->file->fd, op->buffer, op->size, op->offset, &done);
                // A read of zero bytes that asked for some is the end of the file; a short read
                // still succeeds with its smaller count.
                if (error == 0 && done == 0 && op->size > 0)
                    error = kErrorHandleEof;
            } else {
                error = fileBackend().pwrite(op->file->fd, op->buffer, op->size, op->offset, &done);
            }
            finish(op, error, done);
        }
    }

    static constexpr uint32_t kThreads = 2;
    std::mutex lock;
    std::condition_variable work;
    Overlapped* head = nullptr;
    Overlapped* tail = nullptr;
    bool stopping = false;
    std::vector<std::thread> threads;
};

IoQueue s_ioQueue;

} // namespace

void submitTransfer(Overlapped* op)
{
    s_ioQueue.submit(op);
}

void cancelTransfers(File* file)
{
    s_ioQueue.cancel(file);
}

} // namespace w32
