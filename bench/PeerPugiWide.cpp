// pugixml in its wchar_t mode, in a namespace of its own.
#define PUGIXML_WCHAR_MODE
#define pugi pugiw
#define PEER_PUGI_ENCODING pugi::encoding_utf16_le
#define PEER_PUGI_TEXT(text) L##text
#include "PeerPugi.inc"

std::unique_ptr<tovrel::bench::XmlPeer> tovrel::bench::MakePugiWide(PeerAllocate allocate, PeerDeallocate deallocate)
{
    return std::unique_ptr<XmlPeer>(new PugiPeer(allocate, deallocate));
}
