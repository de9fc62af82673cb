// A client of tovrel.dll: a settings file, a conversion, an XML document and a JSON value.
#include <Markup.h>
#include <SettingFile.h>
#include <TextFunctions.h>
#include <json/json.h>

#include <cstdio>
#include <string>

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

}  // namespace

int main()
{
    // The table is written back to client.ini (UTF-8) when the object goes, then read again.
    {
        CSettingFile settings(L"client.ini", CSettingFile::ModeWrite, CSettingFile::TextUtf8, L"=", L"\r\n");
        settings.Set(L"city", L"\u5317\u4EAC");
    }
    CSettingFile settings(L"client.ini", CSettingFile::ModeRead, CSettingFile::TextUtf8, L"=", L"\r\n");
    // The second argument is what Get returns when the key is missing.
    const std::string city = UnicodeToUTF8(settings.Get(L"city", L"").GetString());
    // Printed as hexadecimal so that the console's code page does not matter. The two characters
    // take three bytes each: e58c97e4baac.
    std::printf("settings: city is %s in UTF-8\n", Hex(city).c_str());

    CMarkup xml;
    // The order of the tests matters: FindChildElem searches inside the element that FindElem made
    // current. Afterwards "order" is still the current element and "item" its current child, so
    // GetAttrib reads 42 while the GetChild calls read A-7 and 3.
    if (!xml.SetDoc(L"<order id=\"42\"><item sku=\"A-7\">3</item></order>") || !xml.FindElem(L"order") ||
        !xml.FindChildElem(L"item")) {
        std::printf("xml: not the expected document\n");
        return 1;
    }
    const int id = std::stoi(xml.GetAttrib(L"id").GetString());
    const std::string sku = UnicodeToUTF8(xml.GetChildAttrib(L"sku").GetString());
    const int count = std::stoi(xml.GetChildData().GetString());
    std::printf("xml: order %d, %d of %s\n", id, count, sku.c_str());

    Json::Value order;
    order["id"] = id;
    order["city"] = city;
    // Appending to a member that does not exist yet turns it into an array.
    order["items"].append(sku);
    Json::StreamWriterBuilder writer;
    // An empty indentation puts the whole value on one line. Members come out sorted by name:
    // city, id, items.
    writer["indentation"] = "";
    std::printf("json: %s\n", Json::writeString(writer, order).c_str());
    return 0;
}
