// Base64 coding against the platform's own coder (CryptBinaryToStringA and
// CryptStringToBinaryA, without line breaks), both into buffers allocated once.
#include "Harness.h"

#include "CommonOperation.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using tovrel::bench::Case;

namespace {

const size_t kDataBytes = 64u << 20;
const double kGoal = 10.0;

std::vector<unsigned char> RandomBytes(size_t count)
{
    std::mt19937 random(20261222);
    std::vector<unsigned char> data(count);
    for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
    return data;
}

int Length(size_t size) { return static_cast<int>(size); }

}  // namespace

int main()
{
    const std::vector<unsigned char> data = RandomBytes(kDataBytes);
    const int textLength = CCommonOperation::Base64Encode(data.data(), Length(data.size()), nullptr, 0);
    std::vector<unsigned char> text(static_cast<size_t>(textLength) + 1);
    CCommonOperation::Base64Encode(data.data(), Length(data.size()), text.data(), Length(text.size()));
    std::vector<char> platformText(text.size() + 2);
    std::vector<unsigned char> decoded(data.size());

    const DWORD encodeFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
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
             DWORD capacity = static_cast<DWORD>(platformText.size());
             CryptBinaryToStringA(data.data(), static_cast<DWORD>(data.size()), encodeFlags, platformText.data(),
                                  &capacity);
         },
         kGoal},
        {"Base64Decode", bytes,
         [&] { CCommonOperation::Base64Decode(text.data(), textLength, decoded.data(), Length(decoded.size())); },
         [&] {
             DWORD capacity = static_cast<DWORD>(decoded.size());
             CryptStringToBinaryA(reinterpret_cast<const char*>(text.data()), static_cast<DWORD>(textLength),
                                  CRYPT_STRING_BASE64, decoded.data(), &capacity, nullptr, nullptr);
         },
         kGoal},
    };
    char title[96];
    std::snprintf(title, sizeof title, "Base64, %.0f MiB of random bytes, MiB/s of binary data", bytes / (1 << 20));
    tovrel::bench::RunCases(title, "CryptBinaryToStringA/CryptStringToBinaryA", cases);
    return 0;
}
