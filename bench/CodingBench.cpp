// Base64 coding against the platform's own coder (CryptBinaryToStringA and
// CryptStringToBinaryA, without line breaks), both into buffers allocated once; and
// decoding against the table decoder that the vector blocks replaced.
#include "Harness.h"

#include "CommonOperation.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using tovrel::bench::Case;

namespace {

// Times Base64 coding on 64 MiB of pseudo-random bytes. One encoding made at the start gives the
// text that every decoding case reads, so it has to come before them. The cases are pairs of
// lambdas handed to RunCases, and they capture the same input and output buffers by reference, so
// no allocation falls inside a timed run. The results of both decoders and of the platform's
// encoder are compared with the expected bytes before they are timed; a difference prints a
// warning and the run goes on.
const size_t kDataBytes = 64u << 20;
const double kEncodeGoal = 10.0;
const double kDecodeGoal = 30.0;
const double kDecodeTableGoal = 4.0;

// The table decoder as the library had it, unchanged: one look-up per character into a
// table of values already shifted to their place in the group of four.
namespace table {

// A character's index is its 6-bit value. The table builders stop at 64, so the closing null of
// the literal is never given a value.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kNoValue = 0xFF;
// Bit 31 lies above the 24 bits that four shifted values can fill, so it survives the OR of four
// look-ups and one test covers the whole group.
constexpr std::uint32_t kBadGroup = 0x80000000u;
using GroupTable = std::array<std::uint32_t, 256>;
using ByteTable = std::array<unsigned char, 256>;

// Builds one of the four look-up tables at compile time. With a shift of 18, 'B' (value 1) becomes
// 0x40000; characters outside the alphabet, '=' among them, keep kBadGroup.
constexpr GroupTable MakeGroupValues(int shift)
{
    GroupTable values{};
    for (std::uint32_t& value : values) value = kBadGroup;
    for (std::uint32_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i << shift;
    return values;
}

// Plain values 0 to 63 for the character-by-character tail of Decode; kNoValue lies outside that
// range and marks the rest.
constexpr ByteTable MakeValues()
{
    ByteTable values{};
    for (unsigned char& value : values) value = kNoValue;
    for (unsigned char i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
    return values;
}

constexpr GroupTable kFirstOfGroup = MakeGroupValues(18), kSecondOfGroup = MakeGroupValues(12),
                     kThirdOfGroup = MakeGroupValues(6), kFourthOfGroup = MakeGroupValues(0);
constexpr ByteTable kValues = MakeValues();

// Decodes whole groups first, then goes on one character at a time from the same position. "TWFu"
// has the values 19, 22, 5 and 46, which combine to 0x4D616E and give the bytes "Man".
void Decode(const unsigned char* text, int length, unsigned char* out, int outSize)
{
    // Bounds the fast loop by input and output alike, since each turn reads four characters and
    // writes three bytes without further checks. With 8 characters and room for 4 bytes it runs
    // once and leaves the fourth byte to the tail.
    const int groups = std::min(length / 4, outSize / 3);
    int read = 0, written = 0;
    for (int g = 0; g < groups; ++g, read += 4, written += 3) {
        const std::uint32_t bits = kFirstOfGroup[text[read]] | kSecondOfGroup[text[read + 1]] |
                                   kThirdOfGroup[text[read + 2]] | kFourthOfGroup[text[read + 3]];
        // Leaves before anything is written and with `read` still at the start of the group, so
        // the tail can use the good characters before the bad one. "TWE=" thus still gives "Ma".
        if (bits & kBadGroup) break;
        out[written] = static_cast<unsigned char>(bits >> 16);
        out[written + 1] = static_cast<unsigned char>(bits >> 8);
        out[written + 2] = static_cast<unsigned char>(bits);
    }
    std::uint32_t pending = 0;
    int pendingBits = 0;
    for (; read < length && written < outSize; ++read) {
        const unsigned char value = kValues[text[read]];
        if (value == kNoValue) break;
        // Bits already written stay in the upper part of `pending` and are shifted out in time;
        // only the lowest `pendingBits` bits are still to be used.
        pending = pending << 6 | value;
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            // The cast drops the older bits. After 'T' and 'W' there are 12 bits, 1238; shifting
            // by the 4 left over gives 77, 'M'.
            out[written++] = static_cast<unsigned char>(pending >> pendingBits);
        }
    }
}

}  // namespace table

// The fixed seed gives the same bytes on each run, so figures from different runs rest on the same
// input.
std::vector<unsigned char> RandomBytes(size_t count)
{
    std::mt19937 random(20261222);
    std::vector<unsigned char> data(count);
    for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
    return data;
}

// The coders take int lengths. The largest here is the text of 89,478,488 characters and its extra
// byte, well within range.
int Length(size_t size) { return static_cast<int>(size); }

}  // namespace

int main()
{
    const std::vector<unsigned char> data = RandomBytes(kDataBytes);
    // With no output buffer, the call serves only to return the length that the real buffer is
    // sized by.
    const int textLength = CCommonOperation::Base64Encode(data.data(), Length(data.size()), nullptr, 0);
    // One byte more than the text, for a terminator; the comparison below leaves that byte out
    // again.
    std::vector<unsigned char> text(static_cast<size_t>(textLength) + 1);
    CCommonOperation::Base64Encode(data.data(), Length(data.size()), text.data(), Length(text.size()));
    std::vector<char> platformText(text.size() + 2);
    std::vector<unsigned char> decoded(data.size());

    const DWORD encodeFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    // Goes in as the buffer's capacity and comes back as the number of characters written, without
    // the terminator.
    DWORD size = static_cast<DWORD>(platformText.size());
    if (!CryptBinaryToStringA(data.data(), static_cast<DWORD>(data.size()), encodeFlags, platformText.data(), &size) ||
        std::string(platformText.data(), size) != std::string(text.begin(), text.end() - 1))
        std::printf("warning: the platform's Base64 text differs from ours\n");
    CCommonOperation::Base64Decode(text.data(), textLength, decoded.data(), Length(decoded.size()));
    if (decoded != data) std::printf("warning: Base64Decode does not give back the data\n");

    const double bytes = static_cast<double>(data.size());
    const std::vector<Case> cases = {
        {"Base64Encode", bytes,
         [&] { CCommonOperation::Base64Encode(data.data(), Length(data.size()), text.data(), Length(text.size())); },
         [&] {
             // Set anew in each run, because the call overwrites it with the length it wrote.
             DWORD capacity = static_cast<DWORD>(platformText.size());
             CryptBinaryToStringA(data.data(), static_cast<DWORD>(data.size()), encodeFlags, platformText.data(),
                                  &capacity);
         },
         kEncodeGoal},
        {"Base64Decode", bytes,
         [&] { CCommonOperation::Base64Decode(text.data(), textLength, decoded.data(), Length(decoded.size())); },
         [&] {
             DWORD capacity = static_cast<DWORD>(decoded.size());
             CryptStringToBinaryA(reinterpret_cast<const char*>(text.data()), static_cast<DWORD>(textLength),
                                  CRYPT_STRING_BASE64, decoded.data(), &capacity, nullptr, nullptr);
         },
         kDecodeGoal},
    };
    char title[96];
    std::snprintf(title, sizeof title, "Base64, %.0f MiB of random bytes, MiB/s of binary data", bytes / (1 << 20));
    tovrel::bench::RunCases(title, "CryptBinaryToStringA/CryptStringToBinaryA", cases);

    // The table decoder, on the whole text and on short texts that stay in cache.
    std::vector<unsigned char> tableDecoded(decoded.size());
    table::Decode(text.data(), textLength, tableDecoded.data(), Length(tableDecoded.size()));
    if (tableDecoded != data) std::printf("warning: the table decoder does not give back the data\n");
    // Short texts: the first 64 KiB of text in pieces of 4 KiB, each decoded into one small
    // buffer, so that both decoders work in cache.
    const int shortLength = 4096, shortTexts = 16, shortRounds = static_cast<int>(kDataBytes / (shortTexts * 3072));
    // Takes the decoder as a parameter so that both walk the text in the same way. A piece of 4096
    // characters is 1024 whole groups and gives 3072 bytes, so no piece starts inside a group. A
    // round covers 49,152 bytes, and 1365 rounds come to just under the 64 MiB that the case
    // reports.
    auto decodeShortTexts = [&](auto decode) {
        for (int round = 0; round < shortRounds; ++round)
            for (int start = 0; start < shortTexts * shortLength; start += shortLength)
                decode(text.data() + start, shortLength, decoded.data(), shortLength / 4 * 3);
    };
    const std::vector<Case> tableCases = {
        {"Base64Decode", bytes,
         [&] { CCommonOperation::Base64Decode(text.data(), textLength, decoded.data(), Length(decoded.size())); },
         [&] { table::Decode(text.data(), textLength, decoded.data(), Length(decoded.size())); }, kDecodeTableGoal},
        {"Base64Decode, 4 KiB texts", bytes,
         [&] {
             decodeShortTexts([](const unsigned char* t, int n, unsigned char* o, int size) {
                 CCommonOperation::Base64Decode(t, n, o, size);
             });
         },
         [&] { decodeShortTexts([](const unsigned char* t, int n, unsigned char* o, int size) { table::Decode(t, n, o, size); }); },
         kDecodeTableGoal},
    };
    std::snprintf(title, sizeof title, "Base64 decoding, %.0f MiB of random bytes, MiB/s of binary data", bytes / (1 << 20));
    tovrel::bench::RunCases(title, "the table decoder it replaced", tableCases);
    return 0;
}
