// The incremental MD5 hasher (RFC 1321).
#include "MD5.h"

#include <cstring>

namespace {

// Needs n from 1 to 31, since n = 0 would shift x right by its full 32 bits, which is undefined.
// The steps below pass 4 to 23.
inline unsigned int RotateLeft(unsigned int x, int n) { return (x << n) | (x >> (32 - n)); }

// Message word i of a block, little-endian (one load on little-endian processors).
inline unsigned int Word(const unsigned char* block, int i)
{
    // Reading byte by byte works at any alignment, which matters because update() passes addresses
    // inside the caller's input. Each byte is made unsigned before its shift, so that p[3] << 24
    // cannot run into the sign bit of an int.
    const unsigned char* p = block + 4 * i;
    return static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
           (static_cast<unsigned int>(p[2]) << 16) | (static_cast<unsigned int>(p[3]) << 24);
}

// The four rounds' steps: a = b + ((a + f(b, c, d) + x + t) <<< s). The word and the
// constant are added first, apart from b, the value just computed, so that as little as
// possible waits for it: in G only (b & d) does, its other half (c & ~d) is added first.
inline void FF(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x, int s, unsigned int t)
{
    a += x + t;
    // Picks bit by bit: where b is 1 the result is c, where b is 0 it is d. It equals (b & c) |
    // (~b & d) with one operation fewer.
    a += d ^ (b & (c ^ d));
    a = b + RotateLeft(a, s);
}
inline void GG(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x, int s, unsigned int t)
{
    // Here d picks: b where its bit is 1, c where it is 0. The two halves never have the same bit
    // set, so adding them one after the other gives the same sum as adding their OR.
    a += x + t + (c & ~d);
    a += b & d;
    a = b + RotateLeft(a, s);
}
inline void HH(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x, int s, unsigned int t)
{
    a += x + t;
    a += b ^ (c ^ d);
    a = b + RotateLeft(a, s);
}
inline void II(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x, int s, unsigned int t)
{
    a += x + t;
    a += c ^ (b | ~d);
    a = b + RotateLeft(a, s);
}

}  // namespace

// The initializer sets the first byte and the language zeroes the other 63: a single 1 bit
// followed by zeros. final() takes between 1 and 64 bytes of it, so the array must not be shorter.
const unsigned char MD5::PADDING[64] = {0x80};
const char MD5::HEX[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

MD5::MD5() { reset(); }

MD5::MD5(const void* input, unsigned int length)
{
    // Must come before update(), which reads _count to find where in _buffer the next byte goes.
    reset();
    update(input, length);
}

MD5::MD5(const std::string& text)
{
    reset();
    update(text);
}

MD5::MD5(std::ifstream& stream)
{
    reset();
    update(stream);
}

void MD5::reset()
{
    _state[0] = 0x67452301;
    _state[1] = 0xefcdab89;
    _state[2] = 0x98badcfe;
    _state[3] = 0x10325476;
    // The message length in bits as a 64-bit number, low word first. It also tells how many bytes
    // wait in _buffer, so the two must change together.
    _count[0] = _count[1] = 0;
    std::memset(_buffer, 0, sizeof _buffer);
    std::memset(_digest, 0, sizeof _digest);
    _finished = false;
}

void MD5::update(const void* input, unsigned int length)
{
    // Returns before _finished is cleared, so a digest already computed stays valid.
    if (!input) return;  // no bytes to add
    update(static_cast<const unsigned char*>(input), length);
}

void MD5::update(const std::string& text)
{
    // A string longer than 4 GiB cannot exist in a 32-bit process; elsewhere feed it in pieces.
    const char* data = text.data();
    // The block-level update() takes a 32-bit length, so a longer string goes in pieces of at most
    // 2 GiB: 5 GiB is fed as 2, 2 and 1. An empty string makes no call at all.
    for (size_t left = text.size(); left > 0;) {
        const unsigned int piece = left > 0x80000000u ? 0x80000000u : static_cast<unsigned int>(left);
        update(reinterpret_cast<const unsigned char*>(data), piece);
        data += piece;
        left -= piece;
    }
}

void MD5::update(std::ifstream& stream)
{
    // A stream that has already failed adds nothing and is not closed here. Otherwise hashing
    // starts at the stream's current position, not at the beginning of the file.
    if (stream.fail()) return;
    char block[BUFFER_SIZE];
    // Until the end of the stream or a read error: both leave the stream false.
    do {
        stream.read(block, BUFFER_SIZE);
        // The last read usually comes up short and sets the fail bit although it delivered bytes.
        // The count is therefore used before the loop condition looks at the stream.
        const std::streamsize read = stream.gcount();
        if (read > 0) update(reinterpret_cast<const unsigned char*>(block), static_cast<unsigned int>(read));
    } while (stream);
    // The caller's stream is closed once it has been read, so it must be opened again for further
    // use.
    stream.close();
}

void MD5::update(const unsigned char* input, unsigned int length)
{
    // New input makes the stored digest stale, so the next digest() computes it again.
    _finished = false;
    // The number of bytes waiting in _buffer, 0 to 63: bits to bytes, modulo the block size. It
    // has to be taken before _count grows.
    unsigned int fill = (_count[0] >> 3) & 63;
    // The shift drops the top three bits of length; length >> 29 adds them to the high word below.
    // For 0x20000000 bytes, bits is 0 and the high word grows by 1. A sum smaller than what was
    // added has wrapped: 0xFFFFFFF8 + 8 gives 0, so 1 is carried.
    const unsigned int bits = length << 3;
    _count[0] += bits;
    if (_count[0] < bits) ++_count[1];
    _count[1] += length >> 29;

    const unsigned int room = 64 - fill;
    unsigned int used = 0;
    // With 60 bytes waiting and 70 arriving, room is 4: these complete the buffered block, the
    // next 64 are hashed straight from the input, and the last 2 go to the start of _buffer. Input
    // shorter than room is only stored, so _buffer never stays full between calls.
    if (length >= room) {
        std::memcpy(_buffer + fill, input, room);
        transform(_buffer);
        for (used = room; length - used >= 64; used += 64) transform(input + used);
        fill = 0;
    }
    if (length > used) std::memcpy(_buffer + fill, input + used, length - used);
}

const unsigned char* MD5::digest()
{
    if (!_finished) {
        final();
        // Set after final(), because final() pads through update(), which clears the flag.
        _finished = true;
    }
    return _digest;
}

std::string MD5::toString() { return bytesToHexString(digest(), 16); }

// Pads a copy of the message: the state, count and pending bytes are put back after,
// so that later input continues the same message.
void MD5::final()
{
    unsigned int savedState[4], savedCount[2];
    unsigned char savedBuffer[64];
    std::memcpy(savedState, _state, sizeof _state);
    std::memcpy(savedCount, _count, sizeof _count);
    std::memcpy(savedBuffer, _buffer, sizeof _buffer);

    unsigned char bits[8];
    // The length is encoded before padding, since the update() calls below count the padding too.
    encode(_count, bits, 8);
    const unsigned int fill = (_count[0] >> 3) & 63;
    // Fills up to byte 56 of a block, leaving 8 for the length. With 3 bytes waiting it adds 53: 3
    // + 53 + 8 = 64. With 60 waiting the length no longer fits, so it adds 60 and ends one block
    // later: 60 + 60 + 8 = 128.
    update(PADDING, fill < 56 ? 56 - fill : 120 - fill);
    // These 8 bytes complete the last block, so transform() has run on it before _state is read
    // for the digest.
    update(bits, 8);
    encode(_state, _digest, 16);

    std::memcpy(_state, savedState, sizeof _state);
    std::memcpy(_count, savedCount, sizeof _count);
    std::memcpy(_buffer, savedBuffer, sizeof _buffer);
}

void MD5::transform(const unsigned char block[64])
{
    // The rounds work on copies, because the old state is still needed for the additions at the
    // end.
    unsigned int a = _state[0], b = _state[1], c = _state[2], d = _state[3];

    // Each step changes only its first argument, and the order of the variables rotates instead of
    // their values being moved. After four steps the order is back at a, b, c, d. This round takes
    // the words in sequence.
    FF(a, b, c, d, Word(block, 0), 7, 0xd76aa478);
    FF(d, a, b, c, Word(block, 1), 12, 0xe8c7b756);
    FF(c, d, a, b, Word(block, 2), 17, 0x242070db);
    FF(b, c, d, a, Word(block, 3), 22, 0xc1bdceee);
    FF(a, b, c, d, Word(block, 4), 7, 0xf57c0faf);
    FF(d, a, b, c, Word(block, 5), 12, 0x4787c62a);
    FF(c, d, a, b, Word(block, 6), 17, 0xa8304613);
    FF(b, c, d, a, Word(block, 7), 22, 0xfd469501);
    FF(a, b, c, d, Word(block, 8), 7, 0x698098d8);
    FF(d, a, b, c, Word(block, 9), 12, 0x8b44f7af);
    FF(c, d, a, b, Word(block, 10), 17, 0xffff5bb1);
    FF(b, c, d, a, Word(block, 11), 22, 0x895cd7be);
    FF(a, b, c, d, Word(block, 12), 7, 0x6b901122);
    FF(d, a, b, c, Word(block, 13), 12, 0xfd987193);
    FF(c, d, a, b, Word(block, 14), 17, 0xa679438e);
    FF(b, c, d, a, Word(block, 15), 22, 0x49b40821);

    // The word index starts at 1 and advances by 5 modulo 16: 1, 6, 11, 0, and so on.
    GG(a, b, c, d, Word(block, 1), 5, 0xf61e2562);
    GG(d, a, b, c, Word(block, 6), 9, 0xc040b340);
    GG(c, d, a, b, Word(block, 11), 14, 0x265e5a51);
    GG(b, c, d, a, Word(block, 0), 20, 0xe9b6c7aa);
    GG(a, b, c, d, Word(block, 5), 5, 0xd62f105d);
    GG(d, a, b, c, Word(block, 10), 9, 0x02441453);
    GG(c, d, a, b, Word(block, 15), 14, 0xd8a1e681);
    GG(b, c, d, a, Word(block, 4), 20, 0xe7d3fbc8);
    GG(a, b, c, d, Word(block, 9), 5, 0x21e1cde6);
    GG(d, a, b, c, Word(block, 14), 9, 0xc33707d6);
    GG(c, d, a, b, Word(block, 3), 14, 0xf4d50d87);
    GG(b, c, d, a, Word(block, 8), 20, 0x455a14ed);
    GG(a, b, c, d, Word(block, 13), 5, 0xa9e3e905);
    GG(d, a, b, c, Word(block, 2), 9, 0xfcefa3f8);
    GG(c, d, a, b, Word(block, 7), 14, 0x676f02d9);
    GG(b, c, d, a, Word(block, 12), 20, 0x8d2a4c8a);

    // The word index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
    HH(a, b, c, d, Word(block, 5), 4, 0xfffa3942);
    HH(d, a, b, c, Word(block, 8), 11, 0x8771f681);
    HH(c, d, a, b, Word(block, 11), 16, 0x6d9d6122);
    HH(b, c, d, a, Word(block, 14), 23, 0xfde5380c);
    HH(a, b, c, d, Word(block, 1), 4, 0xa4beea44);
    HH(d, a, b, c, Word(block, 4), 11, 0x4bdecfa9);
    HH(c, d, a, b, Word(block, 7), 16, 0xf6bb4b60);
    HH(b, c, d, a, Word(block, 10), 23, 0xbebfbc70);
    HH(a, b, c, d, Word(block, 13), 4, 0x289b7ec6);
    HH(d, a, b, c, Word(block, 0), 11, 0xeaa127fa);
    HH(c, d, a, b, Word(block, 3), 16, 0xd4ef3085);
    HH(b, c, d, a, Word(block, 6), 23, 0x04881d05);
    HH(a, b, c, d, Word(block, 9), 4, 0xd9d4d039);
    HH(d, a, b, c, Word(block, 12), 11, 0xe6db99e5);
    HH(c, d, a, b, Word(block, 15), 16, 0x1fa27cf8);
    HH(b, c, d, a, Word(block, 2), 23, 0xc4ac5665);

    // The word index starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5.
    II(a, b, c, d, Word(block, 0), 6, 0xf4292244);
    II(d, a, b, c, Word(block, 7), 10, 0x432aff97);
    II(c, d, a, b, Word(block, 14), 15, 0xab9423a7);
    II(b, c, d, a, Word(block, 5), 21, 0xfc93a039);
    II(a, b, c, d, Word(block, 12), 6, 0x655b59c3);
    II(d, a, b, c, Word(block, 3), 10, 0x8f0ccc92);
    II(c, d, a, b, Word(block, 10), 15, 0xffeff47d);
    II(b, c, d, a, Word(block, 1), 21, 0x85845dd1);
    II(a, b, c, d, Word(block, 8), 6, 0x6fa87e4f);
    II(d, a, b, c, Word(block, 15), 10, 0xfe2ce6e0);
    II(c, d, a, b, Word(block, 6), 15, 0xa3014314);
    II(b, c, d, a, Word(block, 13), 21, 0x4e0811a1);
    II(a, b, c, d, Word(block, 4), 6, 0xf7537e82);
    II(d, a, b, c, Word(block, 11), 10, 0xbd3af235);
    II(c, d, a, b, Word(block, 2), 15, 0x2ad7d2bb);
    II(b, c, d, a, Word(block, 9), 21, 0xeb86d391);

    // Adds the block's result to the state it started from, modulo 2^32, which chains each block
    // to those before it.
    _state[0] += a;
    _state[1] += b;
    _state[2] += c;
    _state[3] += d;
}

// Writes words as bytes, lowest byte first: 0x67452301 becomes 01 23 45 67. The length counts
// output bytes and must be a multiple of 4, as whole words are written.
void MD5::encode(const unsigned int* input, unsigned char* output, unsigned int length)
{
    for (unsigned int i = 0, j = 0; j < length; ++i, j += 4) {
        output[j] = static_cast<unsigned char>(input[i]);
        output[j + 1] = static_cast<unsigned char>(input[i] >> 8);
        output[j + 2] = static_cast<unsigned char>(input[i] >> 16);
        output[j + 3] = static_cast<unsigned char>(input[i] >> 24);
    }
}

// The reverse of encode(): length counts input bytes, again a multiple of 4, and length / 4 words
// are written.
void MD5::decode(const unsigned char* input, unsigned int* output, unsigned int length)
{
    for (unsigned int i = 0, j = 0; j < length; ++i, j += 4) {
        output[i] = static_cast<unsigned int>(input[j]) | (static_cast<unsigned int>(input[j + 1]) << 8) |
                    (static_cast<unsigned int>(input[j + 2]) << 16) | (static_cast<unsigned int>(input[j + 3]) << 24);
    }
}

std::string MD5::bytesToHexString(const unsigned char* input, unsigned int length)
{
    std::string text(static_cast<size_t>(length) * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0x4f gives "4f"; a 16-byte digest gives 32
        // lower-case digits.
        text[2 * i] = HEX[input[i] >> 4];
        text[2 * i + 1] = HEX[input[i] & 0x0f];
    }
    return text;
}
