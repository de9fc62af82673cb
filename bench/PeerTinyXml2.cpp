// tinyxml2, UTF-8.
#include "XmlPeers.h"

#include "tinyxml2.h"

namespace {

class TinyPeer : public tovrel::bench::XmlPeer {
public:
    bool Parse(const void* data, size_t bytes) override
    {
        return document_.Parse(static_cast<const char*>(data), bytes) == tinyxml2::XML_SUCCESS;
    }
    // Goes through the elements in document order without recursion and counts one for each
    // element and attribute, plus one for each empty attribute name or value. For <a x=""><b/></a>
    // that is 1 for a, 2 for x and 1 for b, so 4.
    size_t Walk() override
    {
        size_t seen = 0;
        const tinyxml2::XMLElement* top = document_.RootElement();
        const tinyxml2::XMLElement* e = top;
        while (e) {
            ++seen;
            for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
                seen += 1 + (*a->Name() == 0) + (*a->Value() == 0);
            }
            if (e->FirstChildElement()) {
                e = e->FirstChildElement();
                continue;
            }
            while (e && e != top && !e->NextSiblingElement()) e = e->Parent() ? e->Parent()->ToElement() : nullptr;
            // The climb stops at the root, so arriving there means every branch is done.
            if (!e || e == top) break;
            e = e->NextSiblingElement();
        }
        return seen;
    }
    void AppendItems(int) override {}
    void ChangeItems(int) override {}
    void Clear() override { document_.Clear(); }

private:
    // Holds the tree between calls: Parse fills it, Walk reads it.
    tinyxml2::XMLDocument document_;
};

}  // namespace

std::unique_ptr<tovrel::bench::XmlPeer> tovrel::bench::MakeTinyXml2() { return std::unique_ptr<XmlPeer>(new TinyPeer()); }
