// CWebInterview: the encrypted form-post exchange with the product's web service.
//
// A request is the form field "data" whose value is the nonce's last four characters,
// the upper-case hexadecimal Blowfish (ECB) encryption of nonce + data + a zero byte,
// and the nonce's first four characters. The key is the caller's key text followed by
// the nonce; the library never stores it. The answer is the response's first line:
// "bingo" and the hexadecimal encryption, under the same key, of the nonce, the
// URL-encoded answer text and a zero byte.
//
// The cipher's errors pass through as a thrown `const char*`: "Incorrect key length"
// (both key parts empty) and "Incorrect buffer length" (hexadecimal text of one digit).
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

class TOVREL_API CWebInterview {
public:
    CWebInterview();
    CWebInterview(const CWebInterview& other);
    virtual ~CWebInterview();
    CWebInterview& operator=(const CWebInterview& other);

    // Posts `body` (sent in the ANSI code page) to `url` as a form. 1 when the status
    // is 2xx: `response` then holds the response's first line; else 0, `response` as it
    // was. https URLs go over TLS (port 443 unless the URL names another).
    static int PostDataToWeb(CString url, CString body, CString& response);

    // The request body "data=" + framed value for `data` under key part 1 + key part 2
    // (the exchange passes its key and the nonce). Empty when the framed value would
    // not be shorter than 102,400 bytes (data of more than 51,183 bytes with an
    // 8-character nonce).
    static CStringA EncrpytPostData(CStringA data, CStringA keyPart1, CStringA keyPart2);
    // Decrypts bare hexadecimal text under key part 1 + key part 2: the plain text up to
    // its first zero byte. Empty for empty text, and for text of more than 204,800
    // digits (102,400 bytes), which is refused rather than cut.
    static CStringA DecrpytWebData(CStringA hex, CStringA keyPart1, CStringA keyPart2);
    // DecrpytWebData in UTF-16, through the ANSI code page.
    static CString DecrpytWebDataW(CString hex, CString keyPart1, CString keyPart2);

    // One whole exchange: 1 with the decoded answer text in `answer`. 0 when the post
    // fails or the response lacks "bingo" (`answer` unchanged), or when the decrypted
    // answer lacks the nonce (`answer` holds the decrypted text).
    static int WebInteractive(CString data, CString url, CString key, CString& answer);
    // The same, with "&" + `extraFields` appended to the body unencrypted.
    static int WebInteractiveEx(CString data, CString extraFields, CString url, CString key, CString& answer);

    // The value of `name` in "name=value" pairs joined by "&" (case-sensitive), up to
    // the next "&"; empty when the name is absent.
    static CString GetValueFromWebDecryptData(CString text, CString name);
};
