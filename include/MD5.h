// MD5 digests (RFC 1321) as lower-case hexadecimal text, and a keyed file fingerprint.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include <fstream>
#include <string>

// An incremental MD5 hasher. Asking for the digest does not end the message: bytes
// added afterwards continue it, and the next digest covers everything since the start
// (or the last reset). Copyable as a plain value.
class TOVREL_API MD5 {
public:
    MD5();
    MD5(const void* input, unsigned int length);
    MD5(const std::string& text);
    MD5(std::ifstream& stream);

    void update(const void* input, unsigned int length);
    void update(const std::string& text);
    // Adds the rest of the stream, then closes it. A stream already failed or bad is
    // left alone and adds nothing.
    void update(std::ifstream& stream);

    // The 16 digest bytes of everything added so far: a pointer into the object,
    // valid until it changes or dies.
    const unsigned char* digest();
    // The digest as 32 lower-case hexadecimal digits.
    std::string toString();
    // Back to the empty message.
    void reset();

private:
    void update(const unsigned char* input, unsigned int length);
    void final();
    void transform(const unsigned char block[64]);
    void encode(const unsigned int* input, unsigned char* output, unsigned int length);
    void decode(const unsigned char* input, unsigned int* output, unsigned int length);
    std::string bytesToHexString(const unsigned char* input, unsigned int length);

    unsigned int _state[4];
    unsigned int _count[2];  // message length in bits, low word first
    unsigned char _buffer[64];
    unsigned char _digest[16];
    bool _finished;

    static const unsigned char PADDING[64];
    static const char HEX[16];
    enum { BUFFER_SIZE = 1024 };
};

// MD5 of the text in the ANSI code page, up to its first zero character.
TOVREL_API CString MD5String(CString text);

// MD5 of the file's bytes; empty when the file does not exist or cannot be read.
TOVREL_API CString GetFileMd5Value(CString path);

// A keyed 16-byte fingerprint of the file, as 32 lower-case hexadecimal digits; empty
// when the file does not exist or cannot be read, or the key is empty. Each file byte b
// (0-255) passes into a 16-byte state S, all zero at the start, once forward and once
// backward; k is a key code unit, K the key's length, L the file's length in bytes:
//   forward,  i = 0 .. L-1, b = byte i:   k = key[(b + 3) mod K], p = i mod 16, q = b mod 16
//   backward, j = L .. 1,   b = byte j-1: k = key[(b + 7) mod K], p = j mod 16, q = (b + p) mod 16
//   each step: x = (b + S[q] + k + L) mod 251; S[p] = x; then S[q] = (b + x + k + L) mod 251.
// The result is S[0] .. S[15], two digits each. Key offsets 3 and 7 and the modulus 251
// are fixed: fingerprints compare only with parties that use the same three values.
TOVREL_API CString GetFileKeyValue(CString path, CString key);
