#include "PipeReader.h"

#include <chrono>
#include <new>
#include <system_error>

namespace tovrel {
namespace process {

PipeReader::PipeReader(CapturePipe& pipe) : m_pipe(pipe) {}

PipeReader::~PipeReader() { Stop(); }

bool PipeReader::Start()
{
    m_blocks.reset(new (std::nothrow) char[kBlocks * kBlockSize]);
    if (!m_blocks) return false;
    try {
        m_thread = std::thread(&PipeReader::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void PipeReader::Run()
{
    for (size_t next = 0;; ++next) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_stopping || m_filled < kBlocks; });
            if (m_stopping) break;
        }
        // The block at `next` is this thread's until it is counted as filled.
        DWORD got = 0;
        if (m_pipe.Read(BlockAt(next), kBlockSize, INFINITE, got) != CapturePipe::ReadResult::Data) break;
        if (got == 0) {
            --next;
            continue;
        }
        const std::lock_guard<std::mutex> lock(m_lock);
        m_sizes[next % kBlocks] = got;
        ++m_filled;
        m_changed.notify_all();
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    m_ended = true;
    m_changed.notify_all();
}

PipeReader::State PipeReader::Take(const char*& data, size_t& size, DWORD timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    auto ready = [this] { return m_ended || m_filled > 0; };
    if (timeout == INFINITE) m_changed.wait(lock, ready);
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeout), ready)) return State::TimedOut;
    if (m_filled == 0) return State::End;
    data = BlockAt(m_head);
    size = m_sizes[m_head % kBlocks];
    return State::Block;
}

void PipeReader::Release()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    ++m_head;
    --m_filled;
    m_changed.notify_all();
}

void PipeReader::Stop()
{
    if (!m_thread.joinable()) return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_stopping = true;
    m_changed.notify_all();
    // A read may start just after a cancellation: cancel until the thread is done.
    while (!m_ended) {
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
