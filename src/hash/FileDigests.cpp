// Digests of text and files: MD5String, GetFileMd5Value and the keyed fingerprint.
#include "MD5.h"

#include "framework/Handles.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>

using tovrel::framework::FileHandle;

namespace {

// Fingerprint constants: the key offsets of the two passes and the modulus of every sum.
const unsigned kForwardKeyOffset = 3;
const unsigned kBackwardKeyOffset = 7;
const unsigned kModulus = 251;
const unsigned kStateSize = 16;

// Larger reads than the hasher's own block size: fewer calls, the same digest.
const DWORD kFileBlockSize = 256u << 10;

FileHandle OpenForReading(const CString& path)
{
    return FileHandle(::CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// Reads exactly `size` bytes; false on a read error or a file that turned out shorter.
bool ReadExactly(HANDLE file, unsigned char* data, size_t size)
{
    while (size > 0) {
        const DWORD want = size > kFileBlockSize ? kFileBlockSize : static_cast<DWORD>(size);
        DWORD read = 0;
        if (!::ReadFile(file, data, want, &read, nullptr) || read == 0) return false;
        data += read;
        size -= read;
    }
    return true;
}

CString Hex(const unsigned char* bytes, unsigned count)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    CString text;
    wchar_t* out = text.GetBufferSetLength(static_cast<int>(count * 2));
    for (unsigned i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return text;
}

// One pass of the fingerprint over the file's bytes. For each byte value b the pass
// needs (b + key[(b + keyOffset) mod K] + L) mod M, the same at every position: it is
// looked up, so the loop is additions and conditional subtractions below M.
class FingerprintPass {
public:
    FingerprintPass(const CString& key, unsigned keyOffset, unsigned long long length)
    {
        const unsigned keyLength = static_cast<unsigned>(key.GetLength());
        const unsigned lengthPart = static_cast<unsigned>(length % kModulus);
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned k = static_cast<unsigned short>(key[static_cast<int>((b + keyOffset) % keyLength)]);
            m_addend[b] = static_cast<unsigned char>((b + k + lengthPart) % kModulus);
        }
    }

    // S[p] = (addend + S[q]) mod M, then S[q] = (addend + S[p]) mod M.
    void Step(unsigned char* state, unsigned p, unsigned q, unsigned char byte) const
    {
        const unsigned addend = m_addend[byte];
        const unsigned x = Reduce(addend + state[q]);
        state[p] = static_cast<unsigned char>(x);
        state[q] = static_cast<unsigned char>(Reduce(addend + x));
    }

private:
    static unsigned Reduce(unsigned sum) { return sum >= kModulus ? sum - kModulus : sum; }  // sum < 2M

    unsigned char m_addend[256];
};

void Fingerprint(const unsigned char* data, size_t length, const CString& key, unsigned char state[kStateSize])
{
    const FingerprintPass forward(key, kForwardKeyOffset, length);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char b = data[i];
        forward.Step(state, static_cast<unsigned>(i % kStateSize), b % kStateSize, b);
    }
    const FingerprintPass backward(key, kBackwardKeyOffset, length);
    for (size_t j = length; j > 0; --j) {
        const unsigned char b = data[j - 1];
        const unsigned p = static_cast<unsigned>(j % kStateSize);
        backward.Step(state, p, (b + p) % kStateSize, b);
    }
}

}  // namespace

CString MD5String(CString text)
{
    const CStringA narrow(text);
    MD5 md5(narrow.GetString(), static_cast<unsigned int>(std::strlen(narrow.GetString())));
    return CString(md5.toString().c_str());
}

CString GetFileMd5Value(CString path)
{
    const FileHandle file = OpenForReading(path);
    if (!file) return CString();
    const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kFileBlockSize]);
    if (!block) return CString();
    MD5 md5;
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), block.get(), kFileBlockSize, &read, nullptr)) return CString();
        if (read == 0) break;
        md5.update(static_cast<const void*>(block.get()), read);
    }
    return Hex(md5.digest(), 16);
}

CString GetFileKeyValue(CString path, CString key)
{
    if (key.IsEmpty()) return CString();
    const FileHandle file = OpenForReading(path);
    if (!file) return CString();
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file.get(), &size) || static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX)
        return CString();
    const size_t length = static_cast<size_t>(size.QuadPart);
    // The whole file in memory at once; a file too large for it cannot be read.
    const std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[length ? length : 1]);
    if (!data || !ReadExactly(file.get(), data.get(), length)) return CString();

    unsigned char state[kStateSize] = {};
    Fingerprint(data.get(), length, key, state);
    return Hex(state, kStateSize);
}
