// libgcrypt as the independent peer of the library's MD5 and Blowfish: a thin wrapper
// for the tests and benchmarks, in the block layout and key rule of the library's cipher.
#pragma once

#include <gcrypt.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace gcrypt_peer {

inline void Initialize()
{
    static const bool initialized = [] {
        if (!gcry_check_version(GCRYPT_VERSION)) throw std::runtime_error("libgcrypt: version mismatch");
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)initialized;
}

inline void Check(gcry_error_t error, const char* what)
{
    if (error) throw std::runtime_error(std::string("libgcrypt: ") + what + ": " + gcry_strerror(error));
}

class Md5 {
public:
    Md5()
    {
        Initialize();
        Check(gcry_md_open(&m_handle, GCRY_MD_MD5, 0), "md_open");
    }
    ~Md5() { gcry_md_close(m_handle); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Write(const void* data, size_t length) { gcry_md_write(m_handle, data, length); }
    // The digest of everything written, in lower-case hexadecimal.
    std::string Hex()
    {
        static const char digits[] = "0123456789abcdef";
        const unsigned char* digest = gcry_md_read(m_handle, GCRY_MD_MD5);
        std::string text;
        for (int i = 0; i < 16; ++i) {
            text += digits[digest[i] >> 4];
            text += digits[digest[i] & 15];
        }
        return text;
    }

    static std::string Of(const void* data, size_t length)
    {
        Md5 md5;
        md5.Write(data, length);
        return md5.Hex();
    }

private:
    gcry_md_hd_t m_handle = nullptr;
};

// Blowfish in one mode: 0 ECB, 1 CBC, 2 CFB with 64-bit feedback, as the library numbers
// them. The key is cut to 56 bytes and the initial vector given as (left, right) words.
class Blowfish {
public:
    Blowfish(int mode, const void* key, size_t keyLength, const uint32_t initialVector[2])
    {
        Initialize();
        const int gcryptMode = mode == 1 ? GCRY_CIPHER_MODE_CBC : mode == 2 ? GCRY_CIPHER_MODE_CFB : GCRY_CIPHER_MODE_ECB;
        Check(gcry_cipher_open(&m_handle, GCRY_CIPHER_BLOWFISH, gcryptMode, 0), "cipher_open");
        gcry_cipher_ctl(m_handle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
        Check(gcry_cipher_setkey(m_handle, key, keyLength > 56 ? 56 : keyLength), "setkey");
        if (gcryptMode != GCRY_CIPHER_MODE_ECB) {
            unsigned char iv[8];
            for (int i = 0; i < 4; ++i) {
                iv[i] = static_cast<unsigned char>(initialVector[0] >> (24 - 8 * i));
                iv[4 + i] = static_cast<unsigned char>(initialVector[1] >> (24 - 8 * i));
            }
            m_iv.assign(reinterpret_cast<const char*>(iv), 8);
        }
    }
    ~Blowfish() { gcry_cipher_close(m_handle); }
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // In place; every call starts its chain from the initial vector.
    void Encrypt(void* data, size_t length) { Run(data, length, gcry_cipher_encrypt); }
    void Decrypt(void* data, size_t length) { Run(data, length, gcry_cipher_decrypt); }

private:
    template <typename Operation> void Run(void* data, size_t length, Operation operation)
    {
        if (!m_iv.empty()) Check(gcry_cipher_setiv(m_handle, m_iv.data(), m_iv.size()), "setiv");
        Check(operation(m_handle, data, length, nullptr, 0), "cipher");
    }

    gcry_cipher_hd_t m_handle = nullptr;
    std::string m_iv;
};

}  // namespace gcrypt_peer
