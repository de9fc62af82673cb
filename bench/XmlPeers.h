// The peers of the XML benchmark behind one small interface, each in its own source
// file so that pugixml can be built twice (wide and narrow characters) in one program.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tovrel {
namespace bench {

class XmlPeer {
public:
    virtual ~XmlPeer() = default;
    // Parses the document (its own copy; `data` stays the caller's). False on failure.
    virtual bool Parse(const void* data, size_t bytes) = 0;
    // Visits every element and reads every attribute's name and value; returns the
    // number of elements plus attributes seen.
    virtual size_t Walk() = 0;
    // Appends `count` elements <item/> under the root, giving each attribute n = its number.
    virtual void AppendItems(int count) = 0;
    // Sets attribute n of every <item/> under the root to `value`.
    virtual void ChangeItems(int value) = 0;
    // Drops the parsed document.
    virtual void Clear() = 0;
};

// pugixml allocates through the functions given (for both of its builds).
using PeerAllocate = void* (*)(size_t);
using PeerDeallocate = void (*)(void*);
std::unique_ptr<XmlPeer> MakePugiWide(PeerAllocate allocate, PeerDeallocate deallocate);    // wchar_t mode, UTF-16
std::unique_ptr<XmlPeer> MakePugiNarrow(PeerAllocate allocate, PeerDeallocate deallocate);  // default mode, UTF-8
std::unique_ptr<XmlPeer> MakeTinyXml2();    // tinyxml2: UTF-8 input

}  // namespace bench
}  // namespace tovrel
