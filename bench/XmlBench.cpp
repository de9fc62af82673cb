// CMarkup::SetDoc against pugixml (wchar_t mode and default mode) and tinyxml2 on
// generated documents of 1, 10 and 100 MB in three shapes, each parsing the same
// document held in memory: UTF-16 for us and pugixml's wchar_t mode, UTF-8 for the
// others. Beside each parse, a navigation pass: every element visited, every attribute
// read. Memory is what the parsed document holds: for pugixml its peak, every byte it
// allocates counted; for us the text and the record table, the only allocations a parse
// makes; for tinyxml2, whose allocations cannot be counted from outside, the growth of
// the process's committed memory across the parse.
//
// Then the document read as a client reads it (parse, then every element's tag name, its
// data where it has no child elements, every attribute's name and value, each into a
// string of its own) against pugixml's wchar_t mode doing the same and copying every text
// into a std::wstring; files (Load and Save against the floor of reading or writing the
// bytes and converting them once) and editing (against pugixml's DOM doing the same).
#include "Harness.h"
#include "XmlPeers.h"

#include "Markup.h"

// pugixml's wchar_t mode, as PeerPugiWide.cpp builds it, for the client reads below.
#define PUGIXML_WCHAR_MODE
// Both character modes of pugixml are linked into this program. Renaming the namespace around the
// include gives the wchar_t mode its own symbols, so its classes and functions cannot clash with
// those of the default mode. The undef straight after keeps the rename from reaching later code.
#define pugi pugiw
#include "pugixml.hpp"
#undef pugi

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Counting allocator for pugixml (both modes), which allocates through the functions it is given.
namespace {
// g_current is the sum of the sizes requested and not yet freed, without the 16-byte headers.
// g_peak is its high-water mark, which Measure lowers to g_current before each parse. Neither is
// guarded, so the counted parsers must run on one thread.
size_t g_current = 0, g_peak = 0;
// Stores the requested size in a 16-byte header in front of the block, because CountedFree is
// given a pointer and no size. A request for 100 bytes takes 116 from malloc and counts as 100.
// The header is 16 bytes rather than sizeof(size_t) so that the pointer handed out keeps malloc's
// alignment.
void* CountedAllocate(size_t size)
{
    void* block = std::malloc(size + 16);
    // Leaves before the counters change, so a failed request is not counted.
    if (!block) return nullptr;
    *static_cast<size_t*>(block) = size;
    g_current += size;
    g_peak = std::max(g_peak, g_current);
    return static_cast<char*>(block) + 16;
}
void CountedFree(void* pointer)
{
    if (!pointer) return;
    // Steps back over the header to the address malloc gave. This holds only for pointers that
    // came from CountedAllocate; any other would have a stray value subtracted and a wrong address
    // freed.
    void* block = static_cast<char*>(pointer) - 16;
    g_current -= *static_cast<size_t*>(block);
    std::free(block);
}

// Committed private memory of the process, for the peer whose allocations cannot be counted.
size_t CommittedBytes()
{
    // Walks the address space region by region, each query starting where the last region ended.
    // VirtualQuery fails once the address passes the range open to the process, and that ends the
    // loop.
    size_t total = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        // Private committed pages take in the heaps but not mapped files or loaded modules, so the
        // figure follows what a parser allocates. It moves in whole pages and heap segments, which
        // makes it coarser than the counted sizes.
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        // Stops if the end of the region wraps round past the top of the address space, which
        // would otherwise start the walk again from the bottom.
        if (static_cast<const char*>(info.BaseAddress) + info.RegionSize < at) break;
    }
    return total;
}
}  // namespace

namespace {

using tovrel::bench::BestSeconds;
using tovrel::bench::RecordResult;
using tovrel::bench::XmlPeer;

const double kMB = 1024.0 * 1024.0;

// Our document's own allocations: the text's block (its header and the room it holds,
// read without copying the text) and the record table.
class MeasuredMarkup : public CMarkup {
public:
    // Counts the room reserved, not the part in use, for both the text and the records. The
    // allocated length leaves out the terminator, hence the 1 added: room for 999 characters is
    // 1,000 units, or 2,000 bytes, plus the string header.
    size_t HeldBytes() const
    {
        return sizeof(tovrel::framework::StringData) +
               (static_cast<size_t>(documentText.GetAllocLength()) + 1) * sizeof(wchar_t) +
               static_cast<size_t>(RecordCapacity()) * sizeof(ElementRecord);
    }

private:
    // Only declared here, because the body needs the record table's type from the internal header
    // included further down.
    int RecordCapacity() const;
};

}  // namespace

// The record table's capacity, read through its layout (blocks of 65,536 but the last).
#include "../src/xml/MarkupInternal.h"
// The unnamed namespace is closed before the include above and opened again below, so that the
// header's own declarations do not end up inside it.
int MeasuredMarkup::RecordCapacity() const { return records->Capacity(); }

namespace {

// The words go into the documents as they stand, so each must already be valid both as element
// text and inside a quoted attribute value. The one with an entity gives the parsers something to
// decode. The Chinese one takes 2 units in UTF-16 but 6 bytes in UTF-8, so the two forms of a
// document differ in more than unit size.
const wchar_t* const kWords[] = {L"alpha", L"beta", L"gamma", L"delta", L"\x4E2D\x6587", L"value", L"x &amp; y",
                                 L"0123456789", L"config", L"network"};

// Draws one number per call from the caller's generator, so the order of the calls fixes the
// document's content.
std::wstring Word(std::mt19937& random) { return kWords[random() % (sizeof kWords / sizeof kWords[0])]; }

// Text-heavy records with a few elements each.
std::wstring DataHeavy(size_t target, std::mt19937& random)
{
    // RunFileCases replaces the first 21 characters of this text, exactly the XML declaration,
    // with one that names an encoding. A change to the declaration here must be matched there.
    std::wstring text = L"<?xml version=\"1.0\"?>\r\n<data>\r\n";
    // The target is counted in UTF-16 units and tested before each record, so the text ends past
    // it by up to one record and the closing tag.
    for (int id = 0; text.size() < target; ++id) {
        text += L"<item id=\"" + std::to_wstring(id) + L"\">\r\n<name>";
        for (int w = 0; w < 4; ++w) text += Word(random) + L" ";
        text += L"</name>\r\n<text>";
        for (int w = 0; w < 30; ++w) text += Word(random) + L" ";
        text += L"</text>\r\n<value>" + std::to_wstring(random()) + L"</value>\r\n</item>\r\n";
    }
    return text + L"</data>\r\n";
}

// Empty elements with many attributes.
std::wstring AttributeHeavy(size_t target, std::mt19937& random)
{
    std::wstring text = L"<?xml version=\"1.0\"?>\r\n<table>\r\n";
    for (int id = 0; text.size() < target; ++id) {
        text += L"<row id=\"" + std::to_wstring(id) + L"\"";
        // With the id written above, each row carries eight attributes.
        static const wchar_t* const names[] = {L"name", L"kind", L"size", L"owner", L"path", L"flags", L"note"};
        for (const wchar_t* name : names) text += L" " + std::wstring(name) + L"=\"" + Word(random) + L"\"";
        text += L"/>\r\n";
    }
    return text + L"</table>\r\n";
}

// Chains of 90 nested elements with a little text at each level (tinyxml2 refuses
// documents nested deeper than 100).
std::wstring DeeplyNested(size_t target, std::mt19937& random)
{
    std::wstring text = L"<?xml version=\"1.0\"?>\r\n<tree>";
    const int depth = 90;
    while (text.size() < target) {
        // Each level puts its word before its child, so a chain is mixed content and only its
        // innermost element has no child elements. The tree element on top makes 91 levels, still
        // under the limit of 100.
        for (int d = 0; d < depth; ++d) text += L"<n d=\"" + std::to_wstring(d) + L"\">" + Word(random);
        for (int d = 0; d < depth; ++d) text += L"</n>";
        text += L"\r\n";
    }
    return text + L"</tree>\r\n";
}

// Converts in two calls: the first, with no output buffer, returns the size, and the second fills
// a string of that size. The length is passed explicitly, so no terminator is counted or written.
// It is passed as an int, so the text must stay below 2^31 units.
std::string ToUtf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

// Visits the document depth first without recursion. FindElem moves along the siblings, IntoElem
// goes down, and OutOfElem makes the parent current again so that the next FindElem finds the
// parent's sibling. An element counts 1, an attribute 1, and an empty value 1 more: <r><a
// k=""/></r> gives 4. RunParseCases compares this sum with the peers' walks, so a change to the
// counting must be made in all of them.
size_t WalkOurs(CMarkup& doc)
{
    size_t seen = 0;
    int depth = 0;
    doc.ResetPos();
    for (;;) {
        if (doc.FindElem()) {
            ++seen;
            CString name;
            // An empty name marks the end of the attributes, so their number need not be known
            // beforehand.
            for (int n = 0; !(name = doc.GetAttribName(n)).IsEmpty(); ++n) {
                seen += 1 + doc.GetAttrib(name).IsEmpty();
            }
            doc.IntoElem();
            ++depth;
            continue;
        }
        // No sibling left at depth 0 means the whole document has been visited. The depth goes up
        // with each IntoElem and down with each OutOfElem, so the two stay paired.
        if (!depth) break;
        doc.OutOfElem();
        --depth;
    }
    return seen;
}

// Where every text read goes, so that no string read can be optimised away.
const wchar_t* volatile g_sink = nullptr;

// The document read as a client reads it: every element's tag name, its data where it has
// no child elements, every attribute's name and value, each into a string of its own.
// Returns the number of characters read.
size_t ReadOursAsClient(CMarkup& doc)
{
    // Walks as WalkOurs does, but goes only into elements that have child elements. An element
    // without any is read in place, and the next FindElem moves on to its sibling.
    size_t characters = 0;
    int depth = 0;
    doc.ResetPos();
    for (;;) {
        if (doc.FindElem()) {
            const CString tag = doc.GetTagName();
            g_sink = tag.GetString();
            characters += static_cast<size_t>(tag.GetLength());
            for (int n = 0;; ++n) {
                const CString name = doc.GetAttribName(n);
                if (name.IsEmpty()) break;
                // The value is looked up by its name, not by the index just used, so the time of
                // that lookup is part of the read.
                const CString value = doc.GetAttrib(name);
                g_sink = value.GetString();
                characters += static_cast<size_t>(name.GetLength() + value.GetLength());
            }
            if (!doc.FindChildElem()) {
                const CString data = doc.GetData();
                g_sink = data.GetString();
                characters += static_cast<size_t>(data.GetLength());
                continue;
            }
            // The test above left the child position on the first child. IntoElem would make that
            // child the main position, and the next FindElem would then move past it to the
            // second, so the child position is cleared first.
            doc.ResetChildPos();
            doc.IntoElem();
            ++depth;
            continue;
        }
        if (!depth) break;
        doc.OutOfElem();
        --depth;
    }
    return characters;
}

// The same with pugixml's DOM, every text copied into a std::wstring as a client would.
size_t ReadPugiAsClient(const pugiw::xml_document& document)
{
    // Follows pugixml's child, sibling and parent links without recursion. Text nodes are visited
    // on the way but add nothing by themselves: their characters are counted through the element
    // that holds them.
    size_t characters = 0;
    const pugiw::xml_node top = document.document_element();
    pugiw::xml_node node = top;
    while (node) {
        if (node.type() == pugiw::node_element) {
            const std::wstring tag = node.name();
            g_sink = tag.c_str();
            characters += tag.size();
            for (pugiw::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                const std::wstring name = a.name(), value = a.value();
                g_sink = value.c_str();
                characters += name.size() + value.size();
            }
            // The scan stops at the first child that is an element, so an element with mixed
            // content, such as the outer levels of the nested shape, is not a leaf and its text is
            // not read, just as in ReadOursAsClient.
            bool leaf = true;
            for (pugiw::xml_node child = node.first_child(); child && leaf; child = child.next_sibling())
                leaf = child.type() != pugiw::node_element;
            if (leaf) {
                // Gives the value of the first text child, or an empty string where there is none,
                // so an empty element adds 0 characters.
                const std::wstring data = node.child_value();
                g_sink = data.c_str();
                characters += data.size();
            }
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != top && !node.next_sibling()) node = node.parent();
        // Once the climb is back at the document element there is nothing left below it. Its own
        // siblings, such as a trailing comment, are not part of the walk.
        if (!node || node == top) break;
        node = node.next_sibling();
    }
    return characters;
}

// The two times are the best over the repetitions, while megabytes and seen come from the last
// one. What seen counts depends on the walk: elements and attributes for the navigation pass,
// characters for the client reads. Only figures from the same kind of walk can be compared.
struct Figures {
    double parseSeconds = 0;
    double walkSeconds = 0;
    double megabytes = 0;
    size_t seen = 0;
};

// Runs clear, parse and walk in that order in each repetition, with the clearing outside both
// timings. The walk needs the document the parse has just left. held is given the counted growth
// and the committed growth and returns the bytes to report, so each caller picks its own way of
// measuring.
template <typename Parse, typename Walk, typename Held, typename Clear>
Figures Measure(int repetitions, Parse parse, Walk walk, Held held, Clear clear)
{
    Figures figures;
    for (int r = 0; r < repetitions; ++r) {
        // Must come before the two baselines, so that the document of the previous repetition is
        // in neither. For our parser it also creates the object that the parse uses.
        clear();
        // Brings the peak down to the present level, so that g_peak - base is the peak of this
        // parse alone. With 4 MB still held and a peak of 30 MB during the parse, the figure is 26
        // MB.
        g_peak = g_current;
        const size_t base = g_current, committed = CommittedBytes();
        // Timed as a single run: the repeating is done by the outer loop, because a document has
        // to be cleared between two parses.
        const double seconds = BestSeconds(parse, 1);
        // The first repetition sets the value outright. Against the initial 0, std::min would stay
        // at 0 for good.
        figures.parseSeconds = r ? std::min(figures.parseSeconds, seconds) : seconds;
        figures.megabytes = static_cast<double>(held(g_peak - base, CommittedBytes() - committed)) / kMB;
        size_t seen = 0;
        const double walkSeconds = BestSeconds([&] { seen = walk(); }, 1);
        figures.walkSeconds = r ? std::min(figures.walkSeconds, walkSeconds) : walkSeconds;
        figures.seen = seen;
    }
    // Releases the last document, so that the next parser is not measured with it still in memory.
    clear();
    return figures;
}

// counted must be true only for a peer that allocates through CountedAllocate. For any other the
// counters do not move, and the growth in committed memory is used instead.
Figures MeasurePeer(XmlPeer& peer, const void* data, size_t bytes, int repetitions, bool counted)
{
    return Measure(
        repetitions,
        [&] {
            if (!peer.Parse(data, bytes)) std::printf("(a peer failed to parse)\n");
        },
        [&] { return peer.Walk(); },
        [counted](size_t allocated, size_t committed) { return counted ? allocated : committed; },
        [&] { peer.Clear(); });
}

// One row of the client reads: parse plus reading, ours and the peer's, in seconds.
struct ClientRow {
    std::string name;
    double mb;
    // pugiPointers is the navigation pass already measured for the parse table. Its seen counts
    // elements and attributes, not characters, so it is not checked against the other two.
    Figures ours, pugi, pugiPointers;
};

void PrintClientRows(const std::vector<ClientRow>& rows)
{
    std::printf("\nXML read as a client reads it: parse, then every element's tag name, its data where it has no\n"
                "child elements, every attribute's name and value, each into a string (ms). pugi-w copies every\n"
                "text into a std::wstring; 'pointers' is its walk reading the pointers only (reference).\n"
                "Ratio: pugi-w's parse and read over ours; goal 1.0.\n\n");
    std::printf("%-18s %8s %8s %8s | %8s %8s %8s | %6s %9s\n", "case", "parse", "read", "total", "pugi-w", "read",
                "total", "ratio", "pointers");
    // Ratios are the peer's time over ours, so above 1 ours is faster: 10 + 10 ms for ours against
    // 12 + 18 ms gives 1.50.
    for (const ClientRow& row : rows) {
        const double ours = row.ours.parseSeconds + row.ours.walkSeconds;
        const double pugi = row.pugi.parseSeconds + row.pugi.walkSeconds;
        const double pointers = row.pugiPointers.parseSeconds + row.pugiPointers.walkSeconds;
        std::printf("%-18s %8.1f %8.1f %8.1f | %8.1f %8.1f %8.1f | %6.2f %9.2f\n", row.name.c_str(),
                    row.ours.parseSeconds * 1000, row.ours.walkSeconds * 1000, ours * 1000, row.pugi.parseSeconds * 1000,
                    row.pugi.walkSeconds * 1000, pugi * 1000, pugi / ours, pointers / ours);
        // The times can be compared only if both sides read the same text, so a difference in the
        // character counts is printed under its row.
        if (row.ours.seen != row.pugi.seen) {
            std::printf("(texts read differ: ours %u characters, pugi-w %u)\n", unsigned(row.ours.seen),
                        unsigned(row.pugi.seen));
        }
        RecordResult(row.name + ", read as a client", "pugixml, wchar_t mode, texts copied to std::wstring", pugi / ours,
                     1.0);
        // Given 0 in place of a goal, since this row is there for reference.
        RecordResult(row.name + ", read as a client", "pugixml, wchar_t mode, pointers only (reference)", pointers / ours,
                     0);
    }
    std::fflush(stdout);
}

void RunParseCases()
{
    std::printf("XML parsing: SetDoc against pugixml (wchar_t and default mode) and tinyxml2, same process.\n"
                "MB/s of the document's UTF-8 size; 'mem' is the memory the parsed document holds at its peak (MB);\n"
                "walk: every element visited and every attribute read (ms). Goals: faster than pugixml-w, memory\n"
                "at most 0.8 of pugixml-w's (0.9 for data-heavy documents, whose UTF-16 text is most of it).\n\n");
    std::printf("%-18s %9s %9s %6s %9s %6s %9s %6s | %7s %7s %6s %7s %7s | %8s %8s %8s %8s\n", "case", "ours", "pugi-w",
                "ratio", "pugi-8", "ratio", "tinyxml2", "ratio", "mem", "pugi-w", "ratio", "pugi-8", "tiny",
                "walk", "pugi-w", "pugi-8", "tiny");
    struct Shape {
        const char* name;
        std::wstring (*make)(size_t, std::mt19937&);
    } shapes[] = {{"data", DataHeavy}, {"attributes", AttributeHeavy}, {"nested", DeeplyNested}};
    const int sizes[] = {1, 10, 100};
    std::unique_ptr<XmlPeer> pugiWide = tovrel::bench::MakePugiWide(CountedAllocate, CountedFree);
    std::unique_ptr<XmlPeer> pugiNarrow = tovrel::bench::MakePugiNarrow(CountedAllocate, CountedFree);
    std::unique_ptr<XmlPeer> tiny = tovrel::bench::MakeTinyXml2();
    std::vector<ClientRow> clientRows;
    for (int size : sizes) {
        for (const Shape& shape : shapes) {
            // Seeded with the size, so the same documents are built on every run and results from
            // different runs can be compared.
            std::mt19937 random(size);
            // The size is applied to UTF-16 units, so the 10 MB case is about 20 MB in memory as
            // UTF-16 and a little over 10 MB as UTF-8.
            std::wstring text = shape.make(static_cast<size_t>(size) * (1u << 20), random);
            const std::string utf8 = ToUtf8(text);
            // The large documents are run fewer times, 1, 2 or 5 for 100, 10 and 1 MB, to keep the
            // whole run short.
            const int repetitions = size >= 100 ? 1 : size >= 10 ? 2 : 5;

            // Empty until the clear step of Measure fills it, which happens before each parse.
            std::unique_ptr<MeasuredMarkup> doc;
            const Figures ours = Measure(
                repetitions,
                [&] {
                    if (!doc->SetDoc(text.c_str())) std::printf("(our parse: not well-formed)\n");
                },
                [&] { return WalkOurs(*doc); }, [&](size_t, size_t) { return doc->HeldBytes(); },
                [&] { doc.reset(new MeasuredMarkup()); });
            // The final clear in Measure leaves a fresh object behind. It is dropped here, before
            // the peers are measured.
            doc.reset();
            const Figures wide = MeasurePeer(*pugiWide, text.data(), text.size() * sizeof(wchar_t), repetitions, true);
            const Figures narrow = MeasurePeer(*pugiNarrow, utf8.data(), utf8.size(), repetitions, true);
            const Figures tinyFigures = MeasurePeer(*tiny, utf8.data(), utf8.size(), repetitions, false);
            // All four walks must count the same elements and attributes; otherwise a parser has
            // skipped something and its times do not compare.
            if (ours.seen != wide.seen || ours.seen != narrow.seen || ours.seen != tinyFigures.seen) {
                std::printf("(walks differ: ours %u, pugi-w %u, pugi-8 %u, tinyxml2 %u)\n", unsigned(ours.seen),
                            unsigned(wide.seen), unsigned(narrow.seen), unsigned(tinyFigures.seen));
            }
            // One measure for all parsers, the UTF-8 size, even for those fed UTF-16. Rates are
            // then in the same unit, and their ratio is simply the inverse ratio of the times.
            const double mb = static_cast<double>(utf8.size()) / kMB;
            auto rate = [&](const Figures& f) { return f.parseSeconds > 0 ? mb / f.parseSeconds : 0; };
            char name[32];
            std::snprintf(name, sizeof name, "%s %d MB", shape.name, size);
            std::printf("%-18s %9.1f %9.1f %6.2f %9.1f %6.2f %9.1f %6.2f | %7.1f %7.1f %6.2f %7.1f %7.1f | %8.1f %8.1f %8.1f %8.1f\n",
                        name, rate(ours), rate(wide), rate(ours) / rate(wide), rate(narrow), rate(ours) / rate(narrow),
                        rate(tinyFigures), rate(ours) / rate(tinyFigures), ours.megabytes, wide.megabytes,
                        ours.megabytes / wide.megabytes, narrow.megabytes, tinyFigures.megabytes,
                        ours.walkSeconds * 1000, wide.walkSeconds * 1000, narrow.walkSeconds * 1000,
                        tinyFigures.walkSeconds * 1000);
            std::fflush(stdout);
            // Memory is lower-is-better: recorded as the peer's over ours, against 1 / 0.8 (1 / 0.9
            // for data-heavy documents: their UTF-16 text and its record reservation alone are
            // about 0.87 of pugixml's memory).
            const bool dataHeavy = shape.make == DataHeavy;
            RecordResult(std::string(name) + ", parse", "pugixml, wchar_t mode", rate(ours) / rate(wide), 1.0);
            // Turned round so that higher is better here as well: 50 MB for the peer against 40 MB
            // for ours gives 1.25.
            RecordResult(std::string(name) + ", memory", "pugixml, wchar_t mode (its memory over ours)",
                         wide.megabytes / ours.megabytes, dataHeavy ? 1.1 : 1.25);

            ClientRow row;
            row.name = name;
            row.mb = mb;
            // The parse is timed afresh beside the client read. Memory is not reported in this
            // table, so held returns 0.
            row.ours = Measure(
                repetitions,
                [&] {
                    if (!doc->SetDoc(text.c_str())) std::printf("(our parse: not well-formed)\n");
                },
                [&] { return ReadOursAsClient(*doc); }, [&](size_t, size_t) { return size_t(0); },
                [&] { doc.reset(new MeasuredMarkup()); });
            doc.reset();
            pugiw::xml_document document;
            row.pugi = Measure(
                repetitions,
                [&] {
                    // load_buffer works on a copy of its own, so the text is unchanged for the
                    // next repetition. Naming the encoding spares pugixml from guessing it.
                    if (!document.load_buffer(text.data(), text.size() * sizeof(wchar_t), pugiw::parse_default,
                                              pugiw::encoding_utf16_le))
                        std::printf("(pugixml failed to parse)\n");
                },
                [&] { return ReadPugiAsClient(document); }, [&](size_t, size_t) { return size_t(0); },
                [&] { document.reset(); });
            row.pugiPointers = wide;
            clientRows.push_back(row);
        }
    }
    // Held back until all documents are done, so that the rows of the two tables do not mix.
    PrintClientRows(clientRows);
}

// Where the time of the client read goes: the same walk with each kind of read added in
// turn (navigation alone, then tag names, the location of the attributes, their names,
// their values, data), in ms.
template <int Reads> size_t ReadPieces(CMarkup& doc)
{
    // Reads is a compile-time constant, so the reads that are switched off leave no test in the
    // loop. The navigation, including the FindChildElem probe, is the same for each value, so the
    // difference between two columns is the cost of the reads.
    size_t characters = 0;
    int depth = 0;
    doc.ResetPos();
    for (;;) {
        if (doc.FindElem()) {
            if (Reads >= 1) {
                const CString tag = doc.GetTagName();
                characters += static_cast<size_t>(tag.GetLength());
            }
            // Index 1000 is past the last attribute of any generated element, so the attributes
            // are gone through without a name being returned. From 3 upwards the loop below reads
            // the names and this probe is left out.
            if (Reads == 2) characters += static_cast<size_t>(doc.GetAttribName(1000).GetLength());
            if (Reads >= 3) {
                for (int n = 0;; ++n) {
                    const CString name = doc.GetAttribName(n);
                    if (name.IsEmpty()) break;
                    characters += static_cast<size_t>(name.GetLength());
                    if (Reads >= 4) characters += static_cast<size_t>(doc.GetAttrib(name).GetLength());
                }
            }
            if (!doc.FindChildElem()) {
                if (Reads >= 5) characters += static_cast<size_t>(doc.GetData().GetLength());
                continue;
            }
            doc.ResetChildPos();
            doc.IntoElem();
            ++depth;
            continue;
        }
        if (!depth) break;
        doc.OutOfElem();
        --depth;
    }
    return characters;
}

// With a null argument all shapes are run. With a name only that shape is, and a name that matches
// none leaves just the per-call figures.
void RunPieces(const char* only)
{
    std::printf("\nWhere the client read's time goes (10 MB, ms, each column adds one kind of read):\n\n");
    std::printf("%-18s %8s %8s %8s %8s %8s %8s %8s\n", "case", "parse", "navigate", "+tag", "+locate", "+names",
                "+values", "+data");
    struct Shape {
        const char* name;
        std::wstring (*make)(size_t, std::mt19937&);
    } shapes[] = {{"data", DataHeavy}, {"attributes", AttributeHeavy}, {"nested", DeeplyNested}};
    {
        const wchar_t* words[] = {L"alpha", L"beta", L"gamma", L"delta", L"row"};
        // Collects the lengths read. It decides what the printf at the end of the block prints, so
        // the compiler cannot drop the loops that feed it.
        size_t sink = 0;
        const int n = 1000000;
        // i & 3 cycles through the first four words, each cut to 4 characters, so every string
        // made has the same length.
        const double made = BestSeconds([&] { for (int i = 0; i < n; ++i) { CString t(words[i & 3], 4); sink += t.GetLength(); } }, 5);
        const double std1 = BestSeconds([&] { for (int i = 0; i < n; ++i) { std::wstring t(words[i & 3], 4); sink += t.size(); g_sink = t.c_str(); } }, 5);
        CMarkup one(MCD_CSTR(L"<r><row id=\"12\" name=\"alpha\" kind=\"beta\"/></r>"));
        // These three calls leave the inner row as the current element for the timings below. Its
        // attributes have the indexes 0 for id, 1 for name and 2 for kind.
        one.FindElem();
        one.IntoElem();
        one.FindElem();
        // Made once outside the loops, so that the GetAttrib timing does not include building the
        // name.
        const CString kind(L"kind");
        const double tagged = BestSeconds([&] { for (int i = 0; i < n; ++i) sink += one.GetTagName().GetLength(); }, 5);
        const double named = BestSeconds([&] { for (int i = 0; i < n; ++i) sink += one.GetAttribName(2).GetLength(); }, 5);
        const double valued = BestSeconds([&] { for (int i = 0; i < n; ++i) sink += one.GetAttrib(kind).GetLength(); }, 5);
        // The pair of calls made for each attribute in the client read, with the name held in a
        // string of its own between them.
        const double both = BestSeconds([&] {
            for (int i = 0; i < n; ++i) {
                const CString name = one.GetAttribName(2);
                sink += one.GetAttrib(name).GetLength();
            }
        }, 5);
        const double past = BestSeconds([&] { for (int i = 0; i < n; ++i) sink += one.GetAttribName(100).GetLength(); }, 5);
        const double missing = BestSeconds([&] { for (int i = 0; i < n; ++i) sink += one.GetAttrib(L"zz").GetLength(); }, 5);
        CMarkup rows(MCD_CSTR(L"<row id=\"1\" name=\"alpha\" kind=\"beta\" size=\"gamma\" owner=\"delta\" "
                              L"path=\"x &amp; y\" flags=\"value\" note=\"config\"><row id=\"2\" name=\"beta\" "
                              L"kind=\"gamma\" size=\"delta\" owner=\"alpha\" path=\"value\" flags=\"0123456789\" "
                              L"note=\"network\"/></row>"));
        // Leaves the outer row as the main position and the inner row as the child position, so
        // that the loop below can ask both without moving.
        rows.FindChildElem();
        // Half the iterations with two calls each make n calls in all, hence the division by n
        // below. The calls alternate between the two rows, so what was found for one element is of
        // no use to the very next call.
        const double located = BestSeconds([&] {
            for (int i = 0; i < n / 2; ++i) sink += rows.GetAttrib(L"zz").GetLength() + rows.GetChildAttrib(L"zz").GetLength();
        }, 5);
        std::printf("per call (ns): locating 8 attributes and a missing value %.1f\n", located * 1e9 / n);
        std::printf("per call (ns): GetTagName %.1f, GetAttribName %.1f, GetAttrib %.1f, name then value %.1f, "
                    "past the last name %.1f, missing value %.1f\n",
                    tagged * 1e9 / n, named * 1e9 / n, valued * 1e9 / n, both * 1e9 / n, past * 1e9 / n, missing * 1e9 / n);
        CString shared(L"alpha");
        const double copied = BestSeconds([&] { for (int i = 0; i < n; ++i) { CString t(shared); sink += t.GetLength(); } }, 5);
        std::printf("per string (ns): CString made %.1f, std::wstring %.1f, CString copied %.1f %s\n", made * 1e9 / n,
                    std1 * 1e9 / n, copied * 1e9 / n, sink ? "" : " ");
    }
    for (const Shape& shape : shapes) {
        if (only && std::strcmp(only, shape.name) != 0) continue;
        // Same seed and size as the 10 MB case of RunParseCases, so both work on the same
        // documents.
        std::mt19937 random(10);
        const std::wstring text = shape.make(static_cast<size_t>(10) << 20, random);
        CMarkup doc;
        // An untimed parse first, so that each timed one replaces a document of the same size.
        doc.SetDoc(text.c_str());
        size_t sink = 0;
        const double parse = BestSeconds([&] { doc.SetDoc(text.c_str()); }, 5);
        // Each run starts again from the top through ResetPos, and each column is a full total: 20
        // ms for navigation and 28 ms with tags means the tag names cost about 8 ms.
        const double t0 = BestSeconds([&] { sink += ReadPieces<0>(doc); }, 5);
        const double t1 = BestSeconds([&] { sink += ReadPieces<1>(doc); }, 5);
        const double t2 = BestSeconds([&] { sink += ReadPieces<2>(doc); }, 5);
        const double t3 = BestSeconds([&] { sink += ReadPieces<3>(doc); }, 5);
        const double t4 = BestSeconds([&] { sink += ReadPieces<4>(doc); }, 5);
        const double t5 = BestSeconds([&] { sink += ReadPieces<5>(doc); }, 5);
        std::printf("%-18s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f%s\n", shape.name, parse * 1000, t0 * 1000,
                    t1 * 1000, t2 * 1000, t3 * 1000, t4 * 1000, t5 * 1000, sink ? "" : " ");
    }
}

// Ours alone on 200 MB: the rate per megabyte stays where it was at 1 MB.
void RunLargeCase()
{
    std::mt19937 random(200);
    const std::wstring text = DataHeavy(static_cast<size_t>(200) << 20, random);
    const double mb = static_cast<double>(text.size()) / kMB;  // characters, about the UTF-8 size here
    MeasuredMarkup doc;
    bool wellFormed = false;
    const double seconds = BestSeconds([&] { wellFormed = doc.SetDoc(text.c_str()); }, 1);
    std::printf("%-18s %9.1f MB/s (ours alone, %s; text and records %.1f MB)\n", "data 200 MB", mb / seconds,
                wellFormed ? "well-formed" : "NOT well-formed", static_cast<double>(doc.HeldBytes()) / kMB);
}

// --- files ------------------------------------------------------------------------------

std::string Encode(const std::wstring& text, UINT codePage)
{
    // Sizes, then fills, as ToUtf8 does, but for any code page. A character that the code page
    // lacks is replaced by the system's default character.
    const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

// The floor of reading: the bytes in one read, converted once into a new string.
std::wstring FloorRead(const std::wstring& path, UINT codePage)
{
    // RunFileCases writes the file before calling this, so it is expected to exist.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    // This call only counts the units, so that the string can be made to size; the next one
    // converts. Both are part of the floor's time.
    const int units = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(read), nullptr, 0);
    std::wstring text(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(read), &text[0], units);
    return text;
}

// The floor of writing: the text converted once, the bytes written in one write.
void FloorWrite(const std::wstring& path, const std::wstring& text, UINT codePage)
{
    const std::string bytes = Encode(text, codePage);
    // CREATE_ALWAYS cuts an existing file to nothing, so a repeated write does not leave the end
    // of an earlier one behind.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

void RunFileCases()
{
    std::printf("\nXML files: Load (and ReadTextFile, its reading alone) against reading the bytes and converting\n"
                "them once; Save against converting once and writing the bytes. MB/s of the file; goal 0.8.\n\n");
    std::printf("%-14s %9s %9s %9s %6s %6s | %9s %9s %6s\n", "case", "read", "Load", "floor", "r/fl", "L/fl",
                "Save", "floor", "ratio");
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // The temporary folder's path ends in a backslash, so the name can follow directly. The
    // process id keeps two runs at the same time from sharing a file.
    const std::wstring path = std::wstring(folder) + L"tovrel-xml-bench-" + std::to_wstring(GetCurrentProcessId()) + L".xml";
    // A second file for the write floor, so that it does not write over the one Save is timed on.
    const std::wstring floorPath = path + L".floor";
    const struct {
        const char* name;
        UINT codePage;
        const wchar_t* declared;
    } encodings[] = {{"UTF-8", CP_UTF8, L"UTF-8"}, {"GBK", 936, L"GBK"}};
    for (int size : {1, 10, 100}) {
        for (const auto& encoding : encodings) {
            std::mt19937 random(size);
            std::wstring text = DataHeavy(static_cast<size_t>(size) * (1u << 20), random);
            // 21 is the length of the declaration written by DataHeavy. The new one names the
            // encoding the file is written in, so that the declaration and the bytes agree.
            text.replace(0, 21, L"<?xml version=\"1.0\" encoding=\"" + std::wstring(encoding.declared) + L"\"?>");
            const std::string bytes = Encode(text, encoding.codePage);
            // Measured on the encoded bytes, so the GBK and UTF-8 files of one size differ a
            // little: a Chinese character takes 2 bytes in the first and 3 in the second.
            const double mb = static_cast<double>(bytes.size()) / kMB;
            FloorWrite(path, text, encoding.codePage);
            const int repetitions = size >= 100 ? 1 : 3;
            CString read;
            const double readSeconds = BestSeconds([&] { CMarkup::ReadTextFile(path.c_str(), read); }, repetitions);
            // Lets go of the text, so that it is not held through the Load timing.
            read.Empty();
            const double loadSeconds = BestSeconds(
                [&] {
                    // Built inside the timed part, so each Load starts from an empty document and
                    // its release is timed too.
                    CMarkup doc;
                    doc.Load(path.c_str());
                },
                repetitions);
            const double floorSeconds = BestSeconds([&] { FloorRead(path, encoding.codePage); }, repetitions);
            // A document loaded once, outside the timing, so that what follows times Save alone.
            CMarkup doc;
            doc.Load(path.c_str());
            const double saveSeconds = BestSeconds([&] { doc.Save(path.c_str()); }, repetitions);
            const double floorWriteSeconds = BestSeconds([&] { FloorWrite(floorPath, text, encoding.codePage); }, repetitions);
            char name[32];
            std::snprintf(name, sizeof name, "%s %d MB", encoding.name, size);
            // The ratios are the floor's time over ours. The goal of 0.8 allows ours 1.25 times
            // the floor: 80 ms against 100 ms just meets it.
            std::printf("%-14s %9.1f %9.1f %9.1f %6.2f %6.2f | %9.1f %9.1f %6.2f\n", name, mb / readSeconds,
                        mb / loadSeconds, mb / floorSeconds, floorSeconds / readSeconds, floorSeconds / loadSeconds,
                        mb / saveSeconds, mb / floorWriteSeconds, floorWriteSeconds / saveSeconds);
            std::fflush(stdout);
            RecordResult(std::string(name) + ", ReadTextFile", "ReadFile and one conversion", floorSeconds / readSeconds, 0.8);
            RecordResult(std::string(name) + ", Load", "ReadFile and one conversion", floorSeconds / loadSeconds, 0.8);
            RecordResult(std::string(name) + ", Save", "one conversion and WriteFile", floorWriteSeconds / saveSeconds, 0.8);
        }
    }
    DeleteFileW(path.c_str());
    DeleteFileW(floorPath.c_str());
}

// --- editing ----------------------------------------------------------------------------

void RunEditCases()
{
    std::printf("\nXML editing against pugixml's DOM (wchar_t mode) doing the same, in ms:\n\n");
    std::printf("%-44s %9s %9s %6s\n", "case", "ours", "pugi-w", "ratio");
    const int count = 100000;
    std::unique_ptr<XmlPeer> pugi = tovrel::bench::MakePugiWide(CountedAllocate, CountedFree);
    const wchar_t root[] = L"<root/>";

    // Parsing the small root is inside the timing on both sides, so that each repetition starts
    // from an empty list.
    const double oursAppend = BestSeconds(
        [&] {
            CMarkup doc(MCD_CSTR(L"<root/>"));
            // Makes root the current element. AddChildElem then appends under it and leaves the
            // child position on the new item, which is the one SetChildAttrib changes.
            doc.FindElem();
            for (int i = 0; i < count; ++i) {
                doc.AddChildElem(L"item");
                doc.SetChildAttrib(L"n", i);
            }
        },
        3);
    const double pugiAppend = BestSeconds(
        [&] {
            // The size is in bytes and leaves out the terminator: 7 characters make 14 bytes.
            pugi->Parse(root, sizeof root - sizeof(wchar_t));
            pugi->AppendItems(count);
        },
        3);
    std::printf("%-44s %9.1f %9.1f %6.2f\n", "append 100,000 elements, each given n", oursAppend * 1000,
                pugiAppend * 1000, pugiAppend / oursAppend);
    RecordResult("append 100,000 elements, each given n", "pugixml's DOM, wchar_t mode", pugiAppend / oursAppend, 0);

    // Builds the items with n padded with zeros to the given width. With width 5 and 100,000 items
    // the values run from 00000 to 99999, so each has exactly five digits.
    auto items = [](int n, int width) {
        std::wstring text = L"<root>";
        wchar_t value[16];
        for (int i = 0; i < n; ++i) {
            std::swprintf(value, 16, L"%0*d", width, i);
            text += L"<item n=\"" + std::wstring(value) + L"\"/>";
        }
        return text + L"</root>";
    };
    // 54321 has five digits like the values it replaces, so the document keeps its length. 7 puts
    // one character in place of five, so what follows each change has to move by four; that case
    // uses fewer elements.
    struct ChangeCase {
        const char* name;
        int items;
        int value;
    } changes[] = {{"set n on 100,000 elements, same length", count, 54321},
                   {"set n on 10,000 elements, new length", 10000, 7}};
    for (const ChangeCase& change : changes) {
        const std::wstring text = items(change.items, 5);
        CMarkup doc;
        const double ours = BestSeconds(
            [&] {
                // Set afresh in each repetition, since the previous one has already changed the
                // values. The peer parses again too, so the parse is in both times.
                doc.SetDoc(text.c_str());
                doc.FindElem();
                while (doc.FindChildElem(L"item")) doc.SetChildAttrib(L"n", change.value);
            },
            3);
        const double peer = BestSeconds(
            [&] {
                pugi->Parse(text.data(), text.size() * sizeof(wchar_t));
                pugi->ChangeItems(change.value);
            },
            3);
        std::printf("%-44s %9.1f %9.1f %6.2f\n", change.name, ours * 1000, peer * 1000, peer / ours);
        std::fflush(stdout);
        RecordResult(change.name, "pugixml's DOM, wchar_t mode", peer / ours, 0);
    }
}

}  // namespace

// Arguments: the parts to run (parse, large, pieces, files, edit); all but pieces without arguments.
int main(int argc, char** argv)
{
    auto wanted = [&](const char* part) {
        // Without arguments every part counts as wanted, which is why the line for pieces also
        // tests argc.
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], part) == 0) return true;
        }
        return false;
    };
    if (wanted("parse")) RunParseCases();
    // The 200 MB case belongs to the parse part and can also be asked for alone.
    if (wanted("parse") || wanted("large")) RunLargeCase();
    // Only when asked for; "pieces SHAPE": that shape alone.
    if (argc >= 2 && wanted("pieces")) RunPieces(argc == 3 && std::strcmp(argv[1], "pieces") == 0 ? argv[2] : nullptr);
    if (wanted("files")) RunFileCases();
    if (wanted("edit")) RunEditCases();
    return 0;
}
