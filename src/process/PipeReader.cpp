#include "PipeReader.h"

#include <new>

namespace tovrel {
namespace process {

PipeReader::PipeReader(CapturePipe& pipe) : m_pipe(pipe) {}

PipeReader::~PipeReader() { Stop(); }

bool PipeReader::Start()
{
    m_blocks.reset(new (std::nothrow) char[2 * (kHeadroom + kBlockSize)]);
    if (!m_blocks) return false;
    BeginRead(0);
    return true;
}

void PipeReader::BeginRead(int which)
{
    m_reading = which;
    m_inProgress = m_pipe.Begin(BlockAt(which), static_cast<DWORD>(kBlockSize));
}

PipeReader::State PipeReader::Take(char*& data, size_t& size, DWORD timeout)
{
    if (m_stoppedWith > 0) {
        data = BlockAt(m_reading);
        size = m_stoppedWith;
        m_stoppedWith = 0;
        return State::Block;
    }
    if (!m_inProgress) return State::End;
    DWORD got = 0;
    switch (m_pipe.Wait(timeout, got)) {
    case CapturePipe::ReadResult::TimedOut:
        return State::TimedOut;
    case CapturePipe::ReadResult::End:
        m_inProgress = false;
        return State::End;
    case CapturePipe::ReadResult::Data:
        break;
    }
    const int filled = m_reading;
    BeginRead(1 - filled);  // fills the other block while this one is decoded
    data = BlockAt(filled);
    size = got;
    return State::Block;
}

void PipeReader::Stop()
{
    if (!m_inProgress) return;
    m_inProgress = false;
    DWORD got = 0;
    if (m_pipe.Cancel(got)) m_stoppedWith = got;
}

}  // namespace process
}  // namespace tovrel
