// The Blowfish cipher, its block modes and its hexadecimal text form.
#include "web/Blowfish.h"

#include <windows.h>

#include <cstring>
#include <vector>

using tovrel::web::kInitialSBoxes;
using tovrel::web::kInitialSubkeys;
using tovrel::web::kSBoxCount;
using tovrel::web::kSBoxSize;
using tovrel::web::kSubkeyCount;

namespace {

const unsigned kBlockSize = 8;
const unsigned kMaxKeyLength = 56;  // 448 bits: the key schedule uses no more

uint32_t LoadBigEndian(const unsigned char* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

void StoreBigEndian(uint32_t word, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(word >> 24);
    bytes[1] = static_cast<unsigned char>(word >> 16);
    bytes[2] = static_cast<unsigned char>(word >> 8);
    bytes[3] = static_cast<unsigned char>(word);
}

void CheckBuffer(const unsigned char* buffer, unsigned length)
{
    if (!buffer || length == 0 || length % kBlockSize != 0) throw CBlowfish::kIncorrectBufferLength;
}

// The value of a hexadecimal digit of either case; any other character counts as 0.
unsigned char DigitValue(char c)
{
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    return 0;
}

}  // namespace

const char* const CBlowfish::kIncorrectKeyLength = "Incorrect key length";
const char* const CBlowfish::kIncorrectBufferLength = "Incorrect buffer length";

CBlowfish::CBlowfish(const unsigned char* key, unsigned keyLength, const uint32_t initialVector[2])
{
    if (!key || keyLength == 0) throw kIncorrectKeyLength;
    if (keyLength > kMaxKeyLength) keyLength = kMaxKeyLength;
    m_initialVector[0] = initialVector ? initialVector[0] : 0;
    m_initialVector[1] = initialVector ? initialVector[1] : 0;
    std::memcpy(m_subkeys, kInitialSubkeys, sizeof m_subkeys);
    std::memcpy(m_sBoxes, kInitialSBoxes, sizeof m_sBoxes);

    // The key bytes, taken cyclically, as big-endian words into the subkeys.
    unsigned next = 0;
    for (int i = 0; i < kSubkeyCount; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | key[next];
            next = next + 1 == keyLength ? 0 : next + 1;
        }
        m_subkeys[i] ^= word;
    }
    // Then the chain of encryptions of a zero block replaces every entry in turn.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < kSubkeyCount; i += 2) {
        EncryptWords(left, right);
        m_subkeys[i] = left;
        m_subkeys[i + 1] = right;
    }
    for (int box = 0; box < kSBoxCount; ++box) {
        for (int i = 0; i < kSBoxSize; i += 2) {
            EncryptWords(left, right);
            m_sBoxes[box][i] = left;
            m_sBoxes[box][i + 1] = right;
        }
    }
}

// Sixteen rounds, two at a time so that the halves need not be swapped.
void CBlowfish::EncryptWords(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= m_subkeys[i];
        r ^= Round(l);
        r ^= m_subkeys[i + 1];
        l ^= Round(r);
    }
    left = r ^ m_subkeys[17];
    right = l ^ m_subkeys[16];
}

void CBlowfish::DecryptWords(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= m_subkeys[i];
        r ^= Round(l);
        r ^= m_subkeys[i - 1];
        l ^= Round(r);
    }
    left = r ^ m_subkeys[0];
    right = l ^ m_subkeys[1];
}

void CBlowfish::EncryptBlock(uint32_t block[2]) const { EncryptWords(block[0], block[1]); }

void CBlowfish::DecryptBlock(uint32_t block[2]) const { DecryptWords(block[0], block[1]); }

void CBlowfish::EncryptEcb(unsigned char* buffer, unsigned blocks) const
{
    for (unsigned i = 0; i < blocks; ++i, buffer += kBlockSize) {
        uint32_t left = LoadBigEndian(buffer), right = LoadBigEndian(buffer + 4);
        EncryptWords(left, right);
        StoreBigEndian(left, buffer);
        StoreBigEndian(right, buffer + 4);
    }
}

void CBlowfish::DecryptEcb(unsigned char* buffer, unsigned blocks) const
{
    for (unsigned i = 0; i < blocks; ++i, buffer += kBlockSize) {
        uint32_t left = LoadBigEndian(buffer), right = LoadBigEndian(buffer + 4);
        DecryptWords(left, right);
        StoreBigEndian(left, buffer);
        StoreBigEndian(right, buffer + 4);
    }
}

void CBlowfish::Encrypt(unsigned char* buffer, unsigned length, int mode) const
{
    CheckBuffer(buffer, length);
    const unsigned blocks = length / kBlockSize;
    if (mode != ModeCbc && mode != ModeCfb) {
        EncryptEcb(buffer, blocks);
        return;
    }
    uint32_t chainLeft = m_initialVector[0], chainRight = m_initialVector[1];
    for (unsigned i = 0; i < blocks; ++i, buffer += kBlockSize) {
        uint32_t left = LoadBigEndian(buffer), right = LoadBigEndian(buffer + 4);
        if (mode == ModeCbc) {
            left ^= chainLeft;
            right ^= chainRight;
            EncryptWords(left, right);
        } else {
            EncryptWords(chainLeft, chainRight);
            left ^= chainLeft;
            right ^= chainRight;
        }
        chainLeft = left;
        chainRight = right;
        StoreBigEndian(left, buffer);
        StoreBigEndian(right, buffer + 4);
    }
}

void CBlowfish::Decrypt(unsigned char* buffer, unsigned length, int mode) const
{
    CheckBuffer(buffer, length);
    const unsigned blocks = length / kBlockSize;
    if (mode != ModeCbc && mode != ModeCfb) {
        DecryptEcb(buffer, blocks);
        return;
    }
    uint32_t chainLeft = m_initialVector[0], chainRight = m_initialVector[1];
    for (unsigned i = 0; i < blocks; ++i, buffer += kBlockSize) {
        const uint32_t cipherLeft = LoadBigEndian(buffer), cipherRight = LoadBigEndian(buffer + 4);
        uint32_t left, right;
        if (mode == ModeCbc) {
            left = cipherLeft;
            right = cipherRight;
            DecryptWords(left, right);
            left ^= chainLeft;
            right ^= chainRight;
        } else {
            EncryptWords(chainLeft, chainRight);
            left = cipherLeft ^ chainLeft;
            right = cipherRight ^ chainRight;
        }
        chainLeft = cipherLeft;
        chainRight = cipherRight;
        StoreBigEndian(left, buffer);
        StoreBigEndian(right, buffer + 4);
    }
}

CStringA CBlowfish::EncryptToHex(const unsigned char* data, unsigned length, int mode) const
{
    if (length == 0) return CStringA();
    if (!data || length > 0x7FFFFFF0u / 2) throw kIncorrectBufferLength;
    const unsigned padded = (length + kBlockSize - 1) / kBlockSize * kBlockSize;
    std::vector<unsigned char> work(padded, 0);
    std::memcpy(work.data(), data, length);
    Encrypt(work.data(), padded, mode);

    static const char digits[] = "0123456789ABCDEF";
    CStringA hex;
    char* out = hex.GetBufferSetLength(static_cast<int>(padded * 2));
    for (unsigned i = 0; i < padded; ++i) {
        out[2 * i] = digits[work[i] >> 4];
        out[2 * i + 1] = digits[work[i] & 0x0f];
    }
    return hex;
}

void CBlowfish::DecryptHexToBuffer(CStringA hex, unsigned char* buffer, unsigned bufferSize, int mode) const
{
    const unsigned pairs = static_cast<unsigned>(hex.GetLength()) / 2;
    const unsigned count = pairs < bufferSize ? pairs : bufferSize;
    const unsigned span = (count + kBlockSize - 1) / kBlockSize * kBlockSize;
    if (!buffer || count == 0 || span > bufferSize) throw kIncorrectBufferLength;
    const char* digits = hex.GetString();
    for (unsigned i = 0; i < count; ++i)
        buffer[i] = static_cast<unsigned char>((DigitValue(digits[2 * i]) << 4) | DigitValue(digits[2 * i + 1]));
    Decrypt(buffer, span, mode);
}

CStringA CBlowfish::DecryptHexToString(CStringA hex, int mode) const
{
    // Ten bytes beyond the text's length: room for the last whole block and a zero after it.
    std::vector<unsigned char> work(static_cast<size_t>(hex.GetLength()) + 10, 0);
    DecryptHexToBuffer(hex, work.data(), static_cast<unsigned>(work.size()), mode);
    const CStringA text(reinterpret_cast<const char*>(work.data()));
    ::SecureZeroMemory(work.data(), work.size());
    return text;
}
