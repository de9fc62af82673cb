// Base64 (standard alphabet, "=" padding, no line breaks) and percent-encoded URL text.
#include "CommonOperation.h"
#include "TextFunctions.h"

#include "framework/CodePage.h"
#include "text/Base64Vector.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

using tovrel::framework::NarrowText;
using tovrel::framework::WidenText;

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHexDigits[] = "0123456789ABCDEF";

// Marks a byte that has no value in a byte table.
constexpr unsigned char kNoValue = 0xFF;
using ByteTable = std::array<unsigned char, 256>;

// The two alphabet characters of every 12-bit value: half a group per look-up.
using CharacterPairs = std::array<std::array<char, 2>, 4096>;
constexpr CharacterPairs MakeCharacterPairs()
{
    CharacterPairs pairs{};
    for (size_t bits = 0; bits < pairs.size(); ++bits) {
        pairs[bits][0] = kBase64Alphabet[bits >> 6];
        pairs[bits][1] = kBase64Alphabet[bits & 0x3F];
    }
    return pairs;
}

// The 6-bit value of each byte shifted to its place in a group of four characters
// (`shift` 18, 12, 6 or 0), or kBadGroup for a byte outside the alphabet.
constexpr std::uint32_t kBadGroup = 0x80000000u;
using GroupTable = std::array<std::uint32_t, 256>;
constexpr GroupTable MakeGroupValues(int shift)
{
    GroupTable values{};
    for (std::uint32_t& value : values) value = kBadGroup;
    for (std::uint32_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i << shift;
    return values;
}

constexpr ByteTable MakeBase64Values()
{
    ByteTable values{};
    for (unsigned char& value : values) value = kNoValue;
    for (unsigned char i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    return values;
}

// Hex digits of either case; a byte of 0x80 or above is none.
constexpr ByteTable MakeHexValues()
{
    ByteTable values{};
    for (int c = 0; c < 256; ++c) {
        values[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
                    : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
                    : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
                                           : kNoValue;
    }
    return values;
}

// Bytes that URL encoding escapes as "%" and two hex digits: reserved and unsafe ASCII
// characters, and every byte of 0x80 or above. "%" and "~" pass unchanged.
constexpr std::array<bool, 256> MakeUrlEscaped()
{
    std::array<bool, 256> escaped{};
    for (const char* c = "!#$&'()*+,/:;=?@[] "; *c; ++c) escaped[static_cast<unsigned char>(*c)] = true;
    for (int c = 0x80; c < 256; ++c) escaped[c] = true;
    return escaped;
}

constexpr CharacterPairs kCharacterPairs = MakeCharacterPairs();
constexpr GroupTable kFirstOfGroup = MakeGroupValues(18), kSecondOfGroup = MakeGroupValues(12),
                     kThirdOfGroup = MakeGroupValues(6), kFourthOfGroup = MakeGroupValues(0);
constexpr ByteTable kBase64Values = MakeBase64Values();
constexpr ByteTable kHexValues = MakeHexValues();
constexpr std::array<bool, 256> kUrlEscaped = MakeUrlEscaped();

// (length + 2) / 3 * 4 without overflowing for the largest lengths.
int EncodedLength(int length)
{
    const long long encoded = (static_cast<long long>(length) + 2) / 3 * 4;
    return static_cast<int>(std::min<long long>(encoded, INT_MAX));
}

void EncodeGroup(const unsigned char* in, unsigned char* out)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[2];
    std::memcpy(out, kCharacterPairs[bits >> 12].data(), 2);
    std::memcpy(out + 2, kCharacterPairs[bits & 0xFFF].data(), 2);
}

// The last 1 or 2 input bytes, padded with "=" to a group of four.
void EncodeTail(const unsigned char* in, int count, unsigned char* out)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(in[0]) << 16 | (count > 1 ? static_cast<std::uint32_t>(in[1]) << 8 : 0);
    out[0] = kBase64Alphabet[bits >> 18];
    out[1] = kBase64Alphabet[(bits >> 12) & 0x3F];
    out[2] = count > 1 ? kBase64Alphabet[(bits >> 6) & 0x3F] : '=';
    out[3] = '=';
}

// Decodes up to the first byte outside the alphabet or until `outSize` bytes are written.
void DecodeBase64(const unsigned char* text, int length, unsigned char* out, int outSize)
{
    // Vector blocks while they fit, then whole groups of four alphabet characters into
    // three bytes while they fit: both stop before a group with a byte outside the alphabet.
    int read = tovrel::text::DecodeBase64Blocks(text, length, out, outSize);
    int written = read / 4 * 3;
    const int groups = std::min((length - read) / 4, (outSize - written) / 3);
    for (int g = 0; g < groups; ++g, read += 4, written += 3) {
        const std::uint32_t bits = kFirstOfGroup[text[read]] | kSecondOfGroup[text[read + 1]] |
                                   kThirdOfGroup[text[read + 2]] | kFourthOfGroup[text[read + 3]];
        if (bits & kBadGroup) break;
        out[written] = static_cast<unsigned char>(bits >> 16);
        out[written + 1] = static_cast<unsigned char>(bits >> 8);
        out[written + 2] = static_cast<unsigned char>(bits);
    }
    // The rest one character at a time: 6 bits each, a byte whenever 8 are pending.
    std::uint32_t pending = 0;
    int pendingBits = 0;
    for (; read < length && written < outSize; ++read) {
        const unsigned char value = kBase64Values[text[read]];
        if (value == kNoValue) break;
        pending = pending << 6 | value;
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            out[written++] = static_cast<unsigned char>(pending >> pendingBits);
        }
    }
}

int TrailingPads(const unsigned char* text, int length)
{
    int pads = 0;
    while (pads < length && text[length - 1 - pads] == '=') ++pads;
    return pads;
}

// Percent and plus decoding into bytes; a "%" without two hex digits is kept or dropped.
std::string PercentDecode(const std::string& text, bool keepStrayPercent)
{
    std::string bytes;
    bytes.reserve(text.size());
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c != '%') {
            bytes += c == '+' ? ' ' : c;
            continue;
        }
        const unsigned char high = size - i > 2 ? kHexValues[static_cast<unsigned char>(text[i + 1])] : kNoValue;
        const unsigned char low = size - i > 2 ? kHexValues[static_cast<unsigned char>(text[i + 2])] : kNoValue;
        if (high != kNoValue && low != kNoValue) {
            bytes += static_cast<char>(high << 4 | low);
            i += 2;
        } else if (keepStrayPercent) {
            bytes += '%';
        }
    }
    return bytes;
}

// One UTF-16 unit in the ANSI code page. Units 1 to 0x7F are themselves in every ANSI
// code page; a unit that does not convert, zero included, adds nothing.
void AppendInAnsiCodePage(std::string& result, wchar_t unit)
{
    if (unit > 0 && unit < 0x80) {
        result += static_cast<char>(unit);
        return;
    }
    result += NarrowText(&unit, 1, CP_ACP).c_str();
}

}  // namespace

int CCommonOperation::Base64Encode(const void* data, int length, unsigned char* out, int outSize)
{
    if (!data || length < 0) length = 0;
    if (!out || outSize < 0) outSize = 0;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    // Only whole groups of four are written.
    const int groups = std::min(length / 3 + (length % 3 != 0), outSize / 4);
    const int fullGroups = std::min(length / 3, groups);
    // Vector blocks read four bytes past their last group: keep them inside the input.
    const int vectorGroups = std::min(fullGroups, (length - 4) / 3);
    int g = 0;
    if (vectorGroups >= tovrel::text::kStreamedGroups) {
        for (; g < 3 && !tovrel::text::StreamAligned(out + 4 * g); ++g) EncodeGroup(in + 3 * g, out + 4 * g);
    }
    if (vectorGroups > g) g = tovrel::text::EncodeBase64Blocks(in, g, vectorGroups, out);
    for (; g < fullGroups; ++g) EncodeGroup(in + 3 * g, out + 4 * g);
    if (groups > fullGroups) EncodeTail(in + 3 * fullGroups, length - 3 * fullGroups, out + 4 * fullGroups);
    if (4 * groups < outSize) out[4 * groups] = 0;
    return EncodedLength(length);
}

int CCommonOperation::Base64Decode(const unsigned char* text, int length, void* out, int outSize)
{
    if (!text || length < 0) length = 0;
    if (!out || outSize < 0) outSize = 0;
    DecodeBase64(text, length, static_cast<unsigned char*>(out), outSize);
    // The coded length, not what was written: it counts past a stop and may be 0 or less.
    return length / 4 * 3 - TrailingPads(text, length);
}

int CCommonOperation::Base64Encode(const wchar_t* text, CString& out)
{
    const std::string bytes = NarrowText(text, -1, CP_ACP);
    const int length = Base64Encode(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::string encoded(static_cast<size_t>(length), '\0');
    Base64Encode(bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<unsigned char*>(&encoded[0]), length);
    // Base64 is ASCII, which every ANSI code page widens to itself.
    out = CString(std::wstring(encoded.begin(), encoded.end()));
    return out.GetLength();
}

int CCommonOperation::Base64Decode(const wchar_t* text, CString& out)
{
    const CStringA coded(text);  // the thread ANSI code page, as the string type converts
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(coded.GetString());
    const int length = Base64Decode(bytes, coded.GetLength(), nullptr, 0);
    if (length <= 0) {
        out.Empty();
        return 0;
    }
    std::string decoded(static_cast<size_t>(length), '\0');
    Base64Decode(bytes, coded.GetLength(), &decoded[0], length);
    // Read as ANSI text, the decoded bytes end at their first zero.
    out = CString(WidenText(decoded.c_str(), -1, CP_ACP));
    return out.GetLength();
}

std::string CCommonOperation::UrlEncode(const std::string& text)
{
    size_t escapes = 0;
    for (const char c : text) escapes += kUrlEscaped[static_cast<unsigned char>(c)];
    std::string result(text.size() + 2 * escapes, '\0');
    char* out = &result[0];
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (kUrlEscaped[byte]) {
            *out++ = '%';
            *out++ = kHexDigits[byte >> 4];
            *out++ = kHexDigits[byte & 0x0F];
        } else {
            *out++ = c;
        }
    }
    return result;
}

std::string CCommonOperation::UrlDecode(const std::string& text) { return PercentDecode(text, true); }

std::string UrlDecode(const std::string& text)
{
    std::string bytes = PercentDecode(text, false);
    std::string result;
    result.reserve(bytes.size());
    // The string's own terminator ends the last sequence: utf8_decode reads no further.
    char* utf8 = &bytes[0];
    for (unsigned int position = 0; position < bytes.size();) {
        AppendInAnsiCodePage(result, static_cast<wchar_t>(utf8_decode(utf8, &position) & 0xFFFF));
    }
    return result;
}
