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

// Construction expands the key into m_subkeys and m_sBoxes; after that every method is const and
// only reads them. Encrypt and Decrypt check the buffer, load its bytes as 32-bit words, run them
// through the rounds one block or two at a time, and store them back in place. The chain of the
// CBC and CFB modes lives in locals, so no call affects the next. The hexadecimal methods put
// padding and digit conversion around these two.
const unsigned kBlockSize = 8;
const unsigned kMaxKeyLength = 56;  // 448 bits: the key schedule uses no more

// Shifts make the result independent of the machine's byte order and of the buffer's alignment.
// The casts come first because a byte would otherwise be promoted to int, where 0x80 << 24 reaches
// the sign bit. Bytes 01 02 03 04 give 0x01020304.
uint32_t LoadBigEndian(const unsigned char* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

// The narrowing casts keep the low eight bits of each shifted word, so LoadBigEndian reads the
// same word back.
void StoreBigEndian(uint32_t word, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(word >> 24);
    bytes[1] = static_cast<unsigned char>(word >> 16);
    bytes[2] = static_cast<unsigned char>(word >> 8);
    bytes[3] = static_cast<unsigned char>(word);
}

// Runs before a byte is touched. Lengths 8 and 16 pass; 0, 7 and 12 throw.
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

// The order is fixed: the tables are copied, the whole key is mixed in, and only then does
// EncryptWords run, since it reads both tables. Building an object costs 521 block encryptions, 9
// for the subkeys and 512 for the S-boxes, so keep one for several calls with the same key.
CBlowfish::CBlowfish(const unsigned char* key, unsigned keyLength, const uint32_t initialVector[2])
{
    // With a length of 0 the wrap test below would never match, and the loop would read past the
    // key.
    if (!key || keyLength == 0) throw kIncorrectKeyLength;
    // A longer key is cut, not refused: keys that agree in their first 56 bytes give the same
    // cipher.
    if (keyLength > kMaxKeyLength) keyLength = kMaxKeyLength;
    m_initialVector[0] = initialVector ? initialVector[0] : 0;
    m_initialVector[1] = initialVector ? initialVector[1] : 0;
    // Each object changes its own copy; the shared initial tables must stay intact for the next
    // construction.
    std::memcpy(m_subkeys, kInitialSubkeys, sizeof m_subkeys);
    std::memcpy(m_sBoxes, kInitialSBoxes, sizeof m_sBoxes);

    // The key bytes, taken cyclically, as big-endian words into the subkeys.
    unsigned next = 0;
    for (int i = 0; i < kSubkeyCount; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            // The first byte ends up on top. The key 01 02 03 gives the words 01020301, 02030102,
            // 03010203 and so on.
            word = (word << 8) | key[next];
            // The position carries over from word to word. The 18 words take 72 bytes, so even a
            // 56-byte key starts again and supplies its first 16 bytes twice.
            next = next + 1 == keyLength ? 0 : next + 1;
        }
        m_subkeys[i] ^= word;
    }
    // Then the chain of encryptions of a zero block replaces every entry in turn.
    uint32_t left = 0, right = 0;
    // left and right are not reset: each result is the next input, encrypted under the subkeys
    // replaced so far. The pair written at i = 0 is already in use at i = 2.
    for (int i = 0; i < kSubkeyCount; i += 2) {
        EncryptWords(left, right);
        m_subkeys[i] = left;
        m_subkeys[i + 1] = right;
    }
    // Carries on from the last subkey pair and overwrites the S-boxes while EncryptWords reads
    // them. Filling a separate copy or changing the order would give a different cipher.
    for (int box = 0; box < kSBoxCount; ++box) {
        for (int i = 0; i < kSBoxSize; i += 2) {
            EncryptWords(left, right);
            m_sBoxes[box][i] = left;
            m_sBoxes[box][i + 1] = right;
        }
    }
}

// The sixteen rounds, written out: each is half ^= subkey ^ F(other half), with the
// halves taking turns instead of being swapped. The subkey goes into the half that waits
// for F, so that only F and one XOR lie on the path from one round to the next.
void CBlowfish::EncryptWords(uint32_t& left, uint32_t& right) const
{
    // Subkey 0 goes in before the rounds, 1 to 16 go in with them, and 17 follows at the end.
    uint32_t l = left ^ m_subkeys[0], r = right;
    HalfRound(r, l, 1);
    HalfRound(l, r, 2);
    HalfRound(r, l, 3);
    HalfRound(l, r, 4);
    HalfRound(r, l, 5);
    HalfRound(l, r, 6);
    HalfRound(r, l, 7);
    HalfRound(l, r, 8);
    HalfRound(r, l, 9);
    HalfRound(l, r, 10);
    HalfRound(r, l, 11);
    HalfRound(l, r, 12);
    HalfRound(r, l, 13);
    HalfRound(l, r, 14);
    HalfRound(r, l, 15);
    HalfRound(l, r, 16);
    // The halves cross over here, once, in place of a swap in each round. DecryptWords relies on
    // this to run the same pattern backwards.
    left = r ^ m_subkeys[17];
    right = l;
}

// The same network with the subkeys from 17 down to 0. The first XOR recovers the r that
// EncryptWords ended with; each HalfRound then cancels its counterpart, because F is computed from
// the half which that round left unchanged. F itself is never inverted.
void CBlowfish::DecryptWords(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left ^ m_subkeys[17], r = right;
    HalfRound(r, l, 16);
    HalfRound(l, r, 15);
    HalfRound(r, l, 14);
    HalfRound(l, r, 13);
    HalfRound(r, l, 12);
    HalfRound(l, r, 11);
    HalfRound(r, l, 10);
    HalfRound(l, r, 9);
    HalfRound(r, l, 8);
    HalfRound(l, r, 7);
    HalfRound(r, l, 6);
    HalfRound(l, r, 5);
    HalfRound(r, l, 4);
    HalfRound(l, r, 3);
    HalfRound(r, l, 2);
    HalfRound(l, r, 1);
    left = r ^ m_subkeys[0];
    right = l;
}

// Two independent blocks at once: their rounds overlap in the processor.
void CBlowfish::EncryptTwo(uint32_t& left1, uint32_t& right1, uint32_t& left2, uint32_t& right2) const
{
    // Must give exactly what two calls of EncryptWords give. The two blocks share the tables but
    // exchange no values, so a change to the rounds has to be made in both methods.
    uint32_t l1 = left1 ^ m_subkeys[0], r1 = right1, l2 = left2 ^ m_subkeys[0], r2 = right2;
    HalfRounds(r1, l1, r2, l2, 1);
    HalfRounds(l1, r1, l2, r2, 2);
    HalfRounds(r1, l1, r2, l2, 3);
    HalfRounds(l1, r1, l2, r2, 4);
    HalfRounds(r1, l1, r2, l2, 5);
    HalfRounds(l1, r1, l2, r2, 6);
    HalfRounds(r1, l1, r2, l2, 7);
    HalfRounds(l1, r1, l2, r2, 8);
    HalfRounds(r1, l1, r2, l2, 9);
    HalfRounds(l1, r1, l2, r2, 10);
    HalfRounds(r1, l1, r2, l2, 11);
    HalfRounds(l1, r1, l2, r2, 12);
    HalfRounds(r1, l1, r2, l2, 13);
    HalfRounds(l1, r1, l2, r2, 14);
    HalfRounds(r1, l1, r2, l2, 15);
    HalfRounds(l1, r1, l2, r2, 16);
    left1 = r1 ^ m_subkeys[17];
    right1 = l1;
    left2 = r2 ^ m_subkeys[17];
    right2 = l2;
}

// Has to match DecryptWords: pairs go through here and an odd last block goes through there, so a
// difference would garble only part of a buffer.
void CBlowfish::DecryptTwo(uint32_t& left1, uint32_t& right1, uint32_t& left2, uint32_t& right2) const
{
    uint32_t l1 = left1 ^ m_subkeys[17], r1 = right1, l2 = left2 ^ m_subkeys[17], r2 = right2;
    HalfRounds(r1, l1, r2, l2, 16);
    HalfRounds(l1, r1, l2, r2, 15);
    HalfRounds(r1, l1, r2, l2, 14);
    HalfRounds(l1, r1, l2, r2, 13);
    HalfRounds(r1, l1, r2, l2, 12);
    HalfRounds(l1, r1, l2, r2, 11);
    HalfRounds(r1, l1, r2, l2, 10);
    HalfRounds(l1, r1, l2, r2, 9);
    HalfRounds(r1, l1, r2, l2, 8);
    HalfRounds(l1, r1, l2, r2, 7);
    HalfRounds(r1, l1, r2, l2, 6);
    HalfRounds(l1, r1, l2, r2, 5);
    HalfRounds(r1, l1, r2, l2, 4);
    HalfRounds(l1, r1, l2, r2, 3);
    HalfRounds(r1, l1, r2, l2, 2);
    HalfRounds(l1, r1, l2, r2, 1);
    left1 = r1 ^ m_subkeys[0];
    right1 = l1;
    left2 = r2 ^ m_subkeys[0];
    right2 = l2;
}

// Takes words, not bytes, so byte order is up to the caller; neither a mode nor the initial vector
// plays a part.
void CBlowfish::EncryptBlock(uint32_t block[2]) const { EncryptWords(block[0], block[1]); }

void CBlowfish::DecryptBlock(uint32_t block[2]) const { DecryptWords(block[0], block[1]); }

// The direction is a template argument, so the test inside the loop is settled at compile time.
// Five blocks go as two pairs and a single one.
template <bool Encrypting>
void CBlowfish::CryptEcb(unsigned char* buffer, unsigned blocks) const
{
    for (; blocks >= 2; blocks -= 2, buffer += 2 * kBlockSize) {
        uint32_t l1 = LoadBigEndian(buffer), r1 = LoadBigEndian(buffer + 4);
        uint32_t l2 = LoadBigEndian(buffer + 8), r2 = LoadBigEndian(buffer + 12);
        if (Encrypting) EncryptTwo(l1, r1, l2, r2);
        else DecryptTwo(l1, r1, l2, r2);
        StoreBigEndian(l1, buffer);
        StoreBigEndian(r1, buffer + 4);
        StoreBigEndian(l2, buffer + 8);
        StoreBigEndian(r2, buffer + 12);
    }
    if (blocks) {
        uint32_t left = LoadBigEndian(buffer), right = LoadBigEndian(buffer + 4);
        if (Encrypting) EncryptWords(left, right);
        else DecryptWords(left, right);
        StoreBigEndian(left, buffer);
        StoreBigEndian(right, buffer + 4);
    }
}

void CBlowfish::Encrypt(unsigned char* buffer, unsigned length, int mode) const
{
    CheckBuffer(buffer, length);
    const unsigned blocks = length / kBlockSize;
    // ECB returns before the initial vector is read, so the vector has no influence on its output.
    if (mode != ModeCbc && mode != ModeCfb) {
        CryptEcb<true>(buffer, blocks);
        return;
    }
    uint32_t chainLeft = m_initialVector[0], chainRight = m_initialVector[1];
    // One block at a time, because each block needs the cipher block before it; the pairing used
    // in Decrypt is impossible here.
    for (unsigned i = 0; i < blocks; ++i, buffer += kBlockSize) {
        uint32_t left = LoadBigEndian(buffer), right = LoadBigEndian(buffer + 4);
        if (mode == ModeCbc) {
            left ^= chainLeft;
            right ^= chainRight;
            EncryptWords(left, right);
        } else {
            // CFB encrypts the chain, not the text, and XORs the result into the text. That is why
            // Decrypt also runs the cipher forwards for this mode.
            EncryptWords(chainLeft, chainRight);
            left ^= chainLeft;
            right ^= chainRight;
        }
        // In both modes left and right now hold the cipher block, which the next block chains on.
        chainLeft = left;
        chainRight = right;
        StoreBigEndian(left, buffer);
        StoreBigEndian(right, buffer + 4);
    }
}

void CBlowfish::Decrypt(unsigned char* buffer, unsigned length, int mode) const
{
    CheckBuffer(buffer, length);
    unsigned blocks = length / kBlockSize;
    if (mode != ModeCbc && mode != ModeCfb) {
        CryptEcb<false>(buffer, blocks);
        return;
    }
    // A plain block needs only its cipher block and the one before it (or the initial
    // vector), so two blocks are decrypted at a time.
    const bool cbc = mode == ModeCbc;
    uint32_t chainLeft = m_initialVector[0], chainRight = m_initialVector[1];
    for (; blocks >= 2; blocks -= 2, buffer += 2 * kBlockSize) {
        // Both cipher blocks are read before anything is stored: the plain text overwrites them,
        // yet they are still needed for chaining.
        const uint32_t cipherLeft1 = LoadBigEndian(buffer), cipherRight1 = LoadBigEndian(buffer + 4);
        const uint32_t cipherLeft2 = LoadBigEndian(buffer + 8), cipherRight2 = LoadBigEndian(buffer + 12);
        uint32_t l1, r1, l2, r2;
        if (cbc) {
            l1 = cipherLeft1, r1 = cipherRight1, l2 = cipherLeft2, r2 = cipherRight2;
            DecryptTwo(l1, r1, l2, r2);
            // The first block takes the chain from before this pair, the second takes the pair's
            // first cipher block.
            l1 ^= chainLeft, r1 ^= chainRight, l2 ^= cipherLeft1, r2 ^= cipherRight1;
        } else {
            // The key stream comes from encrypting the preceding cipher blocks: the chain for
            // block one, cipher block one for block two.
            l1 = chainLeft, r1 = chainRight, l2 = cipherLeft1, r2 = cipherRight1;
            EncryptTwo(l1, r1, l2, r2);
            l1 ^= cipherLeft1, r1 ^= cipherRight1, l2 ^= cipherLeft2, r2 ^= cipherRight2;
        }
        chainLeft = cipherLeft2;
        chainRight = cipherRight2;
        StoreBigEndian(l1, buffer);
        StoreBigEndian(r1, buffer + 4);
        StoreBigEndian(l2, buffer + 8);
        StoreBigEndian(r2, buffer + 12);
    }
    // One block is left when the count is odd. Nothing follows it, so the chain is not carried on.
    if (blocks) {
        const uint32_t cipherLeft = LoadBigEndian(buffer), cipherRight = LoadBigEndian(buffer + 4);
        uint32_t left, right;
        if (cbc) {
            left = cipherLeft, right = cipherRight;
            DecryptWords(left, right);
            left ^= chainLeft, right ^= chainRight;
        } else {
            EncryptWords(chainLeft, chainRight);
            left = cipherLeft ^ chainLeft, right = cipherRight ^ chainRight;
        }
        StoreBigEndian(left, buffer);
        StoreBigEndian(right, buffer + 4);
    }
}

CStringA CBlowfish::EncryptToHex(const unsigned char* data, unsigned length, int mode) const
{
    // Tested before the null check, so null data with length 0 gives an empty text instead of an
    // exception.
    if (length == 0) return CStringA();
    // At most 67108856 bytes pass, which make 134217712 digits, so neither the rounding nor the
    // int length below can overflow.
    if (!data || length > 0x7FFFFFF0u / 2) throw kIncorrectBufferLength;
    // 1 to 8 bytes give 8, and 9 give 16. A multiple of 8 gains no block, and the true length is
    // not recorded, so zero bytes ending the data look like padding.
    const unsigned padded = (length + kBlockSize - 1) / kBlockSize * kBlockSize;
    // The zeros supply the padding, and the copy keeps the caller's data unchanged, as Encrypt
    // works in place.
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
    // Ten bytes need a span of 16, so a 12-byte buffer is refused although the digits would fit.
    // Bytes from count up to span are not set from the text but are decrypted as the buffer holds
    // them, so pass a zeroed buffer if the text may end inside a block.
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
    // The span is at most half the digits plus 7, so the size check holds. A text of fewer than
    // two digits throws kIncorrectBufferLength.
    DecryptHexToBuffer(hex, work.data(), static_cast<unsigned>(work.size()), mode);
    // Copied out before the wipe below clears the plain text from the work buffer.
    const CStringA text(reinterpret_cast<const char*>(work.data()));
    ::SecureZeroMemory(work.data(), work.size());
    return text;
}
