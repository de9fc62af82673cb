// pugixml in its default (UTF-8) mode.
#define PEER_PUGI_ENCODING pugi::encoding_utf8
// Passes the literal through unchanged, where the wide build puts an L before it.
#define PEER_PUGI_TEXT(text) text
#include "PeerPugi.inc"

std::unique_ptr<tovrel::bench::XmlPeer> tovrel::bench::MakePugiNarrow(PeerAllocate allocate, PeerDeallocate deallocate)
{
    return std::unique_ptr<XmlPeer>(new PugiPeer(allocate, deallocate));
}
