// CBlowfish: the library's Blowfish cipher (64-bit blocks, 16 rounds), keyed once at
// construction, with three block modes over whole 8-byte blocks and an upper-case
// hexadecimal text form. Internal to the library: objects live on the stack of the
// operation that uses them.
//
// Blocks are big-endian: bytes b0..b7 are the words left = b0b1b2b3, right = b4b5b6b7.
// Errors are thrown as a `const char*`: kIncorrectKeyLength, kIncorrectBufferLength.
#pragma once

#include "framework/CString.h"
#include "web/BlowfishTables.h"

#include <cstdint>

class CBlowfish {
public:
    enum Mode {
        ModeEcb = 0,  // each block alone; also any mode value other than 1 and 2
        ModeCbc = 1,  // cipher block chaining
        ModeCfb = 2,  // cipher feedback of the whole 64-bit block
    };

    static const char* const kIncorrectKeyLength;     // "Incorrect key length"
    static const char* const kIncorrectBufferLength;  // "Incorrect buffer length"

    // Keys with the first min(keyLength, 56) bytes of `key`; throws kIncorrectKeyLength
    // for an empty (or null) key. Every chained call starts from `initialVector`
    // (left, right), which never changes.
    CBlowfish(const unsigned char* key, unsigned keyLength, const uint32_t initialVector[2]);

    // One (left, right) block, in place.
    void EncryptBlock(uint32_t block[2]) const;
    void DecryptBlock(uint32_t block[2]) const;

    // `length` bytes in place, `length` a positive multiple of 8 (else kIncorrectBufferLength
    // is thrown and the buffer is left as it was). The chain starts from the initial
    // vector at every call, so equal input gives equal output.
    void Encrypt(unsigned char* buffer, unsigned length, int mode) const;
    void Decrypt(unsigned char* buffer, unsigned length, int mode) const;

    // Pads the data with zero bytes to whole blocks, encrypts it and returns it as
    // upper-case hexadecimal text (2 digits a byte); empty for no data.
    CStringA EncryptToHex(const unsigned char* data, unsigned length, int mode) const;
    // Reads min(hex length / 2, bufferSize) bytes from the digit pairs of `hex` (either
    // case; an odd last digit is ignored, a character that is not a digit counts as 0)
    // and decrypts them rounded up to whole blocks in place. No bytes read, or whole
    // blocks that would reach past `bufferSize`, throw kIncorrectBufferLength before
    // anything is written.
    void DecryptHexToBuffer(CStringA hex, unsigned char* buffer, unsigned bufferSize, int mode) const;
    // Decrypts hexadecimal text and returns the plain text up to its first zero byte.
    CStringA DecryptHexToString(CStringA hex, int mode) const;

private:
    uint32_t Round(uint32_t x) const
    {
        return ((m_sBoxes[0][x >> 24] + m_sBoxes[1][(x >> 16) & 0xff]) ^ m_sBoxes[2][(x >> 8) & 0xff]) +
               m_sBoxes[3][x & 0xff];
    }
    void HalfRound(uint32_t& half, uint32_t other, int subkey) const
    {
        half ^= m_subkeys[subkey];
        half ^= Round(other);
    }
    void HalfRounds(uint32_t& half1, uint32_t other1, uint32_t& half2, uint32_t other2, int subkey) const
    {
        HalfRound(half1, other1, subkey);
        HalfRound(half2, other2, subkey);
    }
    void EncryptWords(uint32_t& left, uint32_t& right) const;
    void DecryptWords(uint32_t& left, uint32_t& right) const;
    void EncryptTwo(uint32_t& left1, uint32_t& right1, uint32_t& left2, uint32_t& right2) const;
    void DecryptTwo(uint32_t& left1, uint32_t& right1, uint32_t& left2, uint32_t& right2) const;
    // Whole blocks in ECB mode, two independent blocks at a time.
    template <bool Encrypting>
    void CryptEcb(unsigned char* buffer, unsigned blocks) const;

    uint32_t m_initialVector[2];
    uint32_t m_subkeys[tovrel::web::kSubkeyCount];
    uint32_t m_sBoxes[tovrel::web::kSBoxCount][tovrel::web::kSBoxSize];
};
