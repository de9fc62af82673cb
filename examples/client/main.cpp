// A client of tovrel.dll that uses each family once: a settings file, conversions and
// Base64, an XML document, a ZIP archive and the MD5 of what it held, a child program's
// captured output, a log record, a registry value, and a JSON value.
// It builds at C++14 and later, and prints one line per family.
#include <tovrel.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The loop variable is unsigned, so a byte such as 0xE5 gives index 14 and not a negative one.
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A ZIP archive of one stored entry, hello.txt, holding "hello" and CR LF.
const unsigned char kArchive[] = {
    0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x21, 0x58, 0xac, 0x8a, 0xce, 0x46,
    0x07, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x2e,
    0x74, 0x78, 0x74, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x0d, 0x0a, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x21, 0x58, 0xac, 0x8a, 0xce, 0x46, 0x07, 0x00, 0x00, 0x00, 0x07, 0x00,
    0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x2e, 0x74, 0x78, 0x74, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x01, 0x00, 0x37, 0x00, 0x00, 0x00, 0x2e, 0x00, 0x00, 0x00, 0x00, 0x00};

std::string Utf8(const CString& text) { return UnicodeToUTF8(text.GetString()); }

}  // namespace

int main()
{
    // Settings: the table is written back to client.ini (UTF-8) when the object goes.
    {
        CSettingFile settings(L"client.ini", CSettingFile::ModeWrite, CSettingFile::TextUtf8, L"=", L"\r\n");
        settings.Set(L"city", L"\u5317\u4EAC");
    }
    CSettingFile settings(L"client.ini", CSettingFile::ModeRead, CSettingFile::TextUtf8, L"=", L"\r\n");
    const std::string city = Utf8(settings.Get(L"city", L""));
    std::printf("settings: city is %s in UTF-8\n", Hex(city).c_str());

    // Conversions and Base64: the text in the ANSI code page (GBK here), then Base64 of it.
    CString coded;
    CCommonOperation::Base64Encode(L"\u5317\u4EAC", coded);
    std::printf("text: %s in the ANSI code page, %s in Base64\n", Hex(UnicodeToANSI(L"\u5317\u4EAC")).c_str(),
                Utf8(coded).c_str());

    // XML: read a document, then add an element and save it.
    CMarkup xml;
    if (!xml.SetDoc(L"<order id=\"42\"><item sku=\"A-7\">3</item></order>") || !xml.FindElem(L"order") ||
        !xml.FindChildElem(L"item")) {
        std::printf("xml: not the expected document\n");
        return 1;
    }
    const int id = std::stoi(xml.GetAttrib(L"id").GetString());
    const std::string sku = Utf8(xml.GetChildAttrib(L"sku"));
    const int count = std::stoi(xml.GetChildData().GetString());
    xml.AddChildElem(L"item", L"1");
    xml.SetChildAttrib(L"sku", L"B-2");
    std::printf("xml: order %d, %d of %s; saved %s\n", id, count, sku.c_str(), xml.Save(L"order.xml") ? "yes" : "no");

    // ZIP and MD5: extract the archive into a folder of its own, then hash the entry.
    {
        std::ofstream archive("hello.zip", std::ios::binary);
        archive.write(reinterpret_cast<const char*>(kArchive), sizeof kArchive);
    }
    // Folder functions take full paths: here the folder of the program's executable.
    const CString unpacked = CCommonOperation::GetExeFileDirectory() + L"unpacked\\";
    CCommonOperation::MakeSureDirPathExists(unpacked);
    const int unzipped = UnzipFile(L"hello.zip", unpacked);
    std::printf("zip: %d, md5 of hello.txt %s\n", unzipped, Utf8(GetFileMd5Value(unpacked + L"hello.txt")).c_str());

    // A child program's output, captured (the command line must be writable).
    wchar_t command[] = L"cmd.exe /c echo child says hi";
    CString output;
    CProcess32Info::CreateProcessAndWaitResult(command, output);
    output.TrimRight();
    std::printf("process: %s\n", Utf8(output).c_str());

    // Log: one record appended to client.log.
    CLogPrintf(L"client.log", L"main.cpp", __LINE__)(L"order %d of %s", id, L"A-7");
    std::printf("log: %s\n", std::ifstream("client.log") ? "written" : "missing");

    // Registry: a value written and read back under the current user, then removed.
    const wchar_t* key = L"Software\\tovrel-client-example";
    CString stored;
    const long wrote = CRegedit::WriteSZ(HKEY_CURRENT_USER, key, L"city", L"\u5317\u4EAC", 0);
    const long read = CRegedit::ReadSZ(HKEY_CURRENT_USER, key, L"city", stored, 0);
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
    std::printf("registry: write %ld, read %ld, %s\n", wrote, read, stored == L"\u5317\u4EAC" ? "same" : "differs");

    // JSON.
    Json::Value order;
    order["id"] = id;
    order["city"] = city;
    order["items"].append(sku);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    std::printf("json: %s\n", Json::writeString(writer, order).c_str());
    return 0;
}
