/*
 * Moves a pipe's output into a bounded queue on a thread of its own, so that reading goes on while
 * the consumer decodes. Run fills the queue, Take empties it, and Stop ends the thread. m_lock
 * guards the queue and both flags, and every change to them is announced through m_changed.
 */
#include "PipeReader.h"

#include <chrono>
#include <new>
#include <utility>

namespace tovrel {
namespace process {

PipeReader::PipeReader(CapturePipe& pipe) : m_pipe(pipe), m_thread(&PipeReader::Run, this) {}

PipeReader::~PipeReader() { Stop(); }

void PipeReader::Run()
{
    try {
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(m_lock);
                if (m_stopping) break;
            }
            std::string block(kBlockSize, '\0');
            DWORD got = 0;
            // Reads without holding the lock, so Take and Stop can work while this waits.
            if (m_pipe.Read(&block[0], kBlockSize, INFINITE, got) != CapturePipe::ReadResult::Data) break;
            block.resize(got);
            std::unique_lock<std::mutex> lock(m_lock);
            // A full queue pauses reading until Take makes room, which bounds the memory used.
            m_changed.wait(lock, [this] { return m_stopping || m_blocks.size() < kMaxQueued; });
            if (m_stopping) break;
            m_blocks.push_back(std::move(block));
            m_changed.notify_all();
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the capture ends with what was read.
    }
    // Reached on each way out of the loop, so waiting calls of Take and Stop wake up.
    const std::lock_guard<std::mutex> lock(m_lock);
    m_ended = true;
    m_changed.notify_all();
}

PipeReader::State PipeReader::Take(std::vector<std::string>& blocks, DWORD timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    auto ready = [this] { return m_ended || !m_blocks.empty(); };
    if (timeout == INFINITE) m_changed.wait(lock, ready);
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeout), ready)) return State::TimedOut;
    // Empty here means the thread has ended; blocks still queued are delivered before End.
    if (m_blocks.empty()) return State::End;
    for (std::string& block : m_blocks) blocks.push_back(std::move(block));
    m_blocks.clear();
    m_changed.notify_all();
    return State::Blocks;
}

void PipeReader::Stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit Stop.
    if (!m_thread.joinable()) return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_stopping = true;
    m_changed.notify_all();
    // A read may start just after a cancellation: cancel until the thread is done.
    while (!m_ended) {
        // Run needs the lock to set m_ended, so it is released around the cancellation.
        lock.unlock();
        m_pipe.Interrupt();
        lock.lock();
        m_changed.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_ended; });
    }
    lock.unlock();
    m_thread.join();
}

}  // namespace process
}  // namespace tovrel
