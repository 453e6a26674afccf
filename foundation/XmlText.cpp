/*
 * Turns trees of typed XML values into text and, with expat, parses such text back into trees. For
 * output, CXmlWriter asks a node to stream itself and the node calls back for its tags, text and
 * depth; the bytes gather in a buffer that is flushed when full and when the outermost call ends.
 * For input, CXmlReader hands its text to a CXmlParser, whose expat handlers call the reader back,
 * and the reader's stack picks the node that receives each element. Exceptions from those
 * callbacks are recorded and become one parse error after expat has returned.
 */
#include "foundation/XmlText.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/MemoryStream.h"

#include <expat.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Deeper elements are still written, but _PutIndent stops at this many tabs.
constexpr int kMaxIndentTabs = 52;
// How much of a text expat is given at a time.
constexpr std::size_t kParsePiece = 64 * 1024;
constexpr char kTabs[kMaxIndentTabs + 1] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                                           "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
static_assert(sizeof kTabs == kMaxIndentTabs + 1);

// How each byte of a value text is written.
enum : unsigned char {
    // The values from kEscQuot to kEscGt double as indexes into kEntities, so the order here and
    // there must change together.
    kEscPlain = 0,
    kEscQuot,
    kEscAmp,
    kEscApos,
    kEscLt,
    kEscGt,
    kEscCharRef,
    kEscDrop,
};

// Computed at compile time, so that escaping costs one lookup per byte. Bytes from 0x80 up stay
// kEscPlain, the zero value, which lets UTF-8 sequences through unchanged; nothing here checks
// that they are well formed.
constexpr std::array<unsigned char, 256> MakeEscapeTable()
{
    std::array<unsigned char, 256> table {};
    for (int c = 0; c < 0x20; ++c)
        table[c] = kEscDrop;
    table[0x7F] = kEscDrop;
    // These three are legal in XML but are written as references, because a parser turns a literal
    // carriage return into a line feed, while a reference comes back as the same character. The
    // lines must follow the loop, which has just marked the three as dropped.
    table['\t'] = kEscCharRef;
    table['\n'] = kEscCharRef;
    table['\r'] = kEscCharRef;
    table['"'] = kEscQuot;
    table['&'] = kEscAmp;
    table['\''] = kEscApos;
    table['<'] = kEscLt;
    table['>'] = kEscGt;
    return table;
}
constexpr std::array<unsigned char, 256> kEscapeTable = MakeEscapeTable();

struct Piece
{
    const char* text;
    std::size_t length;
};
// Takes the length from sizeof, less the NUL, so it works on string literals and not on pointers.
#define PIECE(s)                                                                                             \
    Piece                                                                                                    \
    {                                                                                                        \
        s, sizeof(s) - 1                                                                                     \
    }

// Slot 0 is a placeholder for kEscPlain, so that the kind can serve as the index: a less-than sign
// has kind 4 and finds the fifth entry.
const Piece kEntities[]
    = { PIECE(""), PIECE("&quot;"), PIECE("&amp;"), PIECE("&apos;"), PIECE("&lt;"), PIECE("&gt;") };

// The type attribute as written, with and without the closing '>'.
Piece TypeAttribute(TXmlValueType type, bool close)
{
    switch (type) {
    case kXmlEmpty:
        return close ? PIECE(" type=\"empty\">") : PIECE(" type=\"empty\"");
    case kXmlDict:
        return close ? PIECE(" type=\"dict\">") : PIECE(" type=\"dict\"");
    case kXmlVector:
        return close ? PIECE(" type=\"vector\">") : PIECE(" type=\"vector\"");
    case kXmlInteger:
        return close ? PIECE(" type=\"integer\">") : PIECE(" type=\"integer\"");
    case kXmlReal:
        return close ? PIECE(" type=\"real\">") : PIECE(" type=\"real\"");
    case kXmlBool:
        return close ? PIECE(" type=\"bool\">") : PIECE(" type=\"bool\"");
    default: // string, and every code outside the table
        return close ? PIECE(" type=\"string\">") : PIECE(" type=\"string\"");
    }
}

// Used only for a subtype other than true/false, after TypeAttribute has left the tag open, so
// each result ends with the closing bracket. A subtype on a value that is not a bool has no word
// and gives an empty attribute; the reader looks up a subtype only for bool.
Piece SubtypeAttribute(TXmlValueType type, TXmlBoolSubtype subtype)
{
    if (type == kXmlBool) {
        switch (subtype) {
        case kXmlBoolOnOff:
            return PIECE(" subtype=\"onOff\">");
        case kXmlBoolYesNo:
            return PIECE(" subtype=\"yesNo\">");
        case kXmlBoolOneZero:
            return PIECE(" subtype=\"oneZero\">");
        case kXmlBoolCustom:
            return PIECE(" subtype=\"custom\">");
        default:
            break;
        }
    }
    return PIECE(" subtype=\"\">");
}

#undef PIECE

// Shared by the writer and the reader, so both report the limit in the same words.
CCString DepthText()
{
    return CCString("XML tree nested deeper than ") + CCString(kXmlMaxDepth) + CCString(" levels");
}

// An output stream into a std::string, so ToText hands its bytes on without a copy.
class CStringStream : public IOutputStream
{
public:
    void Write(const void* bytes, std::uint64_t count) override
    {
        mText.append(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
    }
    std::string mText;
};

// expat draws a fresh random salt for every parser it makes, which costs
// more than parsing a small packet. One salt drawn from the kernel once per
// process keeps the hash tables unpredictable to a peer all the same.
unsigned long ProcessHashSalt()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // all callers get the same value.
    static const unsigned long salt = [] {
        unsigned long value = 0;
        std::size_t got = 0;
        // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the
        // loop carries on from got. Another error leaves the loop, and the fallback below fills
        // in.
        while (got < sizeof value) {
            const ssize_t n = ::getrandom(reinterpret_cast<char*>(&value) + got, sizeof value - got, 0);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                break;
        }
        if (got < sizeof value) {
            // No kernel randomness: mix what differs between runs.
            value ^= static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
            value ^= static_cast<unsigned long>(::getpid()) << 32;
            value ^= reinterpret_cast<std::uintptr_t>(&value);
        }
        return value;
    }();
    return salt;
}

// A NUL-terminated word against a literal, stopping at the first
// difference, so never reading past the word's end; short enough to inline.
template <std::size_t N> bool WordIs(const char* word, const char (&literal)[N])
{
    // N counts the literal's NUL, so the ends must match too: "boolean" fails against "bool" at
    // index 4, where 'e' meets the NUL, and "boo" fails at index 3.
    for (std::size_t i = 0; i < N; ++i)
        if (word[i] != literal[i])
            return false;
    return true;
}

bool NameEquals(const CCString& name, const char* other)
{
    const std::size_t length = name.GetLength();
    // When the first length bytes agree, other has at least that many, so other[length] can be
    // read; anything but NUL there means that other is longer. This needs a name without NUL
    // bytes, which StartElement ensures by measuring it with strlen.
    return std::strncmp(name.GetBytes(), other, length) == 0 && other[length] == '\0';
}

} // namespace

// ---- CXmlWriter ------------------------------------------------------------

// Marks one public call; the outermost hands the buffered bytes to the stream
// when it ends, also when it ends by an exception.
class CXmlWriter::_StCall
{
public:
    explicit _StCall(CXmlWriter& writer)
        : mWriter(writer)
    {
        ++mWriter.mCallLevel;
    }
    ~_StCall()
    {
        // mDone is still false here when an exception is leaving the call. The buffered bytes are
        // sent all the same, but a second error from the stream is swallowed, since throwing
        // during unwinding would terminate the program.
        if (mDone)
            return;
        if (--mWriter.mCallLevel == 0) {
            try {
                mWriter._Flush();
            } catch (...) {
            }
        }
    }
    void Done()
    {
        // Set before the flush: if the stream throws there, the destructor must not lower the
        // level a second time.
        mDone = true;
        if (--mWriter.mCallLevel == 0)
            mWriter._Flush();
    }

private:
    CXmlWriter& mWriter;
    bool mDone = false;
};

namespace {

// Each thread keeps one writer buffer between writers, so writing a packet
// does not allocate (and fault in) 32 KB every time. A writer made while
// another lives on the thread gets a buffer of its own.
thread_local std::unique_ptr<char[]> tSpareWriterBuffer;

std::unique_ptr<char[]> TakeWriterBuffer(std::size_t size)
{
    // The size needs no check against the spare, because buffers are made only for the CXmlWriter
    // constructor, with kBufferSize. Moving the pointer out empties the thread's slot, so a second
    // writer living at the same time allocates.
    if (tSpareWriterBuffer)
        return std::move(tSpareWriterBuffer);
    return std::unique_ptr<char[]>(new char[size]);
}

} // namespace

CXmlWriter::CXmlWriter(IOutputStream& stream, bool pretty, bool writeDeclaration)
    : mPretty(pretty)
    , mStream(&stream)
    , mBuffer(TakeWriterBuffer(kBufferSize))
{
    // The declaration is a call of its own, so it has reached the stream by the time the
    // constructor returns.
    if (writeDeclaration) {
        _StCall call(*this);
        _Put(kDeclaration, sizeof kDeclaration - 1);
        if (mPretty)
            _PutChar('\n');
        call.Done();
    }
}

CXmlWriter::~CXmlWriter()
{
    // A destructor must not throw, so an error from the stream is lost here. The public write
    // calls flush when they end, so normally nothing is left to send.
    try {
        _Flush();
    } catch (...) {
    }
    // The buffer goes to the thread that destroys the writer. If that thread already holds a
    // spare, this one is freed with the writer.
    if (!tSpareWriterBuffer)
        tSpareWriterBuffer = std::move(mBuffer);
}

void CXmlWriter::_Flush()
{
    if (mUsed == 0)
        return;
    const std::size_t count = mUsed;
    // Cleared before the write, so that bytes whose write failed are not sent again by a later
    // flush or by the destructor.
    mUsed = 0;
    mStream->Write(mBuffer.get(), count);
}

// Flushing first keeps the bytes in order. A block of kBufferSize or more then goes straight to
// the stream; a smaller one starts the emptied buffer, which is why mUsed is set and not added to.
void CXmlWriter::_PutSlow(const char* bytes, std::size_t count)
{
    _Flush();
    if (count >= kBufferSize) {
        mStream->Write(bytes, count);
        return;
    }
    std::memcpy(mBuffer.get(), bytes, count);
    mUsed = count;
}

void CXmlWriter::_PutIndent()
{
    if (mDepth < 0)
        ThrowError(kLowLevelBadParameterError, "XML writer: negative depth");
    // Depth 3 gives three tabs, and depth 60 gives 52.
    const std::size_t tabs = mDepth > kMaxIndentTabs ? kMaxIndentTabs : static_cast<std::size_t>(mDepth);
    _Put(kTabs, tabs);
}

// Copies plain bytes in whole runs and breaks off only at special ones; run marks the first byte
// not yet written. For the text a&b, the run "a" is put, then the entity for the ampersand, and
// the last run "b" after the loop.
void CXmlWriter::_PutEscaped(const unsigned char* bytes, std::size_t count)
{
    constexpr int kMaxDropLines = 8;
    const unsigned char* run = bytes;
    const unsigned char* const end = bytes + count;
    int dropped = 0;
    for (const unsigned char* p = bytes; p < end; ++p) {
        const unsigned char kind = kEscapeTable[*p];
        if (kind == kEscPlain)
            continue;
        _Put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        run = p + 1;
        if (kind == kEscCharRef) {
            static const char kHex[] = "0123456789ABCDEF";
            // The two hex digits are the high and low half of the byte: a line feed, 0x0A, gives
            // the digits 0 and A.
            const char ref[6] = { '&', '#', 'x', kHex[*p >> 4], kHex[*p & 0xF], ';' };
            _Put(ref, sizeof ref);
        } else if (kind == kEscDrop) {
            // Only the byte and the element's name: the text or the stream may
            // hold a password.
            if (++dropped <= kMaxDropLines)
                LogErrorF(
                    "XML writer: dropped invalid character %02X in element %s", *p, mElementName.c_str());
        } else {
            _Put(kEntities[kind].text, kEntities[kind].length);
        }
    }
    _Put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(end - run));
    // With 20 dropped bytes, eight were logged one by one and this line adds the total of 20, so a
    // binary value cannot flood the log.
    if (dropped > kMaxDropLines)
        LogErrorF("XML writer: dropped %d invalid characters in element %s", dropped, mElementName.c_str());
}

void CXmlWriter::Write(const IXmlElem& element)
{
    // Opening a call here makes the tag and text calls of the whole tree nested ones, so the
    // stream gets full buffers and a final rest instead of many small writes.
    _StCall call(*this);
    element.StreamToXml(*this);
    call.Done();
}

void CXmlWriter::Write(const CXmlContainer& value)
{
    _StCall call(*this);
    // Type and subtype are kept in the container and not in the node, so they are handed over
    // here; the node's overload checks that the type suits its class.
    value.mNode->StreamToXml(*this, value.mType, value.mSubtype);
    call.Done();
}

CCString CXmlWriter::ToText(const CXmlContainer& value, bool pretty, bool writeDeclaration)
{
    CStringStream stream;
    {
        // The inner block ends the writer, and with it the last flush, before the text is moved
        // out of the stream.
        CXmlWriter writer(stream, pretty, writeDeclaration);
        writer.Write(value);
    }
    return CCString(std::move(stream.mText));
}

void CXmlWriter::WriteStartTag(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, bool indent, bool lineFeed)
{
    _StCall call(*this);
    if (indent && mPretty)
        _PutIndent();
    // Kept for the log lines of _PutEscaped, which is given only the bytes of the text.
    mElementName.assign(name.GetBytes(), name.GetLength());
    _PutChar('<');
    _Put(name.GetBytes(), name.GetLength());
    // The true/false form is the default and gets no subtype attribute, so the type attribute
    // closes the tag itself. For a bool with kXmlBoolOnOff, type="bool" is written open and
    // subtype="onOff" follows with the closing bracket.
    const Piece typeAttribute = TypeAttribute(type, subtype == kXmlBoolTrueFalse);
    _Put(typeAttribute.text, typeAttribute.length);
    if (subtype != kXmlBoolTrueFalse) {
        const Piece subtypeAttribute = SubtypeAttribute(type, subtype);
        _Put(subtypeAttribute.text, subtypeAttribute.length);
    }
    if (lineFeed && mPretty)
        _PutChar('\n');
    call.Done();
}

void CXmlWriter::WriteEndTag(const CCString& name, bool indent, bool lineFeed)
{
    _StCall call(*this);
    if (indent && mPretty)
        _PutIndent();
    _Put("</", 2);
    _Put(name.GetBytes(), name.GetLength());
    _PutChar('>');
    if (lineFeed && mPretty)
        _PutChar('\n');
    call.Done();
}

// With escape false the bytes go out as they are, so the caller must pass text that is already
// valid in XML. The line feed is written even after empty text, and the dictionary and vector
// writers rely on that to end the line of their start tag.
void CXmlWriter::WriteText(const CCString& text, bool lineFeed, bool escape)
{
    _StCall call(*this);
    if (!text.IsEmpty()) {
        if (escape)
            _PutEscaped(reinterpret_cast<const unsigned char*>(text.GetBytes()), text.GetLength());
        else
            _Put(text.GetBytes(), text.GetLength());
    }
    if (lineFeed && mPretty)
        _PutChar('\n');
    call.Done();
}

// The depth sets the indentation and also limits the nesting. The test comes before the increment,
// so when it throws the depth is unchanged and LeaveChildren must not be called.
void CXmlWriter::EnterChildren()
{
    if (mDepth + 1 >= kXmlMaxDepth)
        ThrowError(kLowLevelBadParameterError, DepthText());
    ++mDepth;
}

void CXmlWriter::LeaveChildren()
{
    --mDepth;
}

// ---- writing the nodes -------------------------------------------------------

void CXmlContainer::StreamToXml(CXmlWriter& writer) const
{
    writer.Write(*this);
}

// A node written without its container has no type to go by, so it is written as a string.
void _CXmlBase::StreamToXml(CXmlWriter& writer) const
{
    StreamToXml(writer, kXmlString, kXmlBoolTrueFalse);
}

void _CXmlBase::StreamToXml(CXmlWriter& writer, TXmlValueType type, TXmlBoolSubtype subtype) const
{
    // Checked before the start tag is written, so a refused value leaves no half-finished element
    // in the output.
    if (type != kXmlEmpty && (type < kXmlString || type > kXmlBool))
        ThrowError(kInternalError, CCString("StreamToXml: wrong value type (expected atomic)"));
    writer.WriteStartTag(mName.Get(), type, subtype, true, false);
    // An empty value keeps both tags, but its text is left out even if mValue holds some.
    if (type != kXmlEmpty)
        writer.WriteText(mValue, false, true);
    writer.WriteEndTag(mName.Get(), false, true);
}

void _CXmlBase::StreamChildrenToXml(CXmlWriter& writer) const { }

void CXmlDict::StreamToXml(CXmlWriter& writer) const
{
    StreamToXml(writer, kXmlDict, kXmlBoolTrueFalse);
}

void CXmlDict::StreamToXml(CXmlWriter& writer, TXmlValueType type, TXmlBoolSubtype subtype) const
{
    if (type != kXmlDict)
        ThrowError(kInternalError, CCString("StreamToXml: wrong value type (expected dict)"));
    // The start tag asks for no line feed because WriteText adds it after mValue: the node's own
    // text stays on the line of the tag, and the children begin on the next one.
    writer.WriteStartTag(mName.Get(), type, subtype, true, false);
    writer.WriteText(mValue, true, true);
    StreamChildrenToXml(writer);
    writer.WriteEndTag(mName.Get(), true, true);
}

void CXmlDict::StreamChildrenToXml(CXmlWriter& writer) const
{
    if (mEntries.empty())
        return;
    // Kept outside the try: when EnterChildren throws, the depth was not raised and must not be
    // lowered.
    writer.EnterChildren();
    try {
        for (const auto& entry : mEntries)
            entry.second.mNode->StreamToXml(writer, entry.second.mType, entry.second.mSubtype);
    } catch (...) {
        // Puts the depth back, so a caller that catches the error finds the writer at the level
        // where it started.
        writer.LeaveChildren();
        throw;
    }
    writer.LeaveChildren();
}

void CXmlVector::StreamToXml(CXmlWriter& writer) const
{
    StreamToXml(writer, kXmlVector, kXmlBoolTrueFalse);
}

// Lays the element out as a dictionary does, with the end tag on an indented line of its own; only
// the accepted type and the source of the children differ.
void CXmlVector::StreamToXml(CXmlWriter& writer, TXmlValueType type, TXmlBoolSubtype subtype) const
{
    if (type != kXmlVector)
        ThrowError(kInternalError, CCString("StreamToXml: wrong value type (expected vector)"));
    writer.WriteStartTag(mName.Get(), type, subtype, true, false);
    writer.WriteText(mValue, true, true);
    StreamChildrenToXml(writer);
    writer.WriteEndTag(mName.Get(), true, true);
}

void CXmlVector::StreamChildrenToXml(CXmlWriter& writer) const
{
    if (mItems.empty())
        return;
    writer.EnterChildren();
    try {
        // Items go out in stored order, and the reader appends them as they arrive, so the order
        // survives writing and reading back.
        for (const auto& item : mItems)
            item.mNode->StreamToXml(writer, item.mType, item.mSubtype);
    } catch (...) {
        writer.LeaveChildren();
        throw;
    }
    writer.LeaveChildren();
}

// ---- receiving in the nodes --------------------------------------------------

IXmlElem* _CXmlBase::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    // CXmlDict and CXmlVector return null for atomic children and so do not make them receivers.
    // This is reached, for example, when an atomic node is itself the reader's root; the parser's
    // start handler records the error.
    ThrowError(kFileParseError, CCString("element ") + mName.Get() + CCString(" cannot hold child elements"));
}

IXmlElem* CXmlDict::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    // Children written by CXmlWriter come in key order, so the end is the
    // right place almost always. Others are appended too and put in place at
    // the end tag: sorting once keeps a hostile order from costing a move of
    // every entry per child.
    if (!mEntries.empty() && mEntries.back().first == name) {
        // The last of duplicate names wins.
        mEntries.back().second = CXmlContainer(type, name, CCString(), subtype);
    } else {
        // Comparing with the last key is enough: while each new key is greater than the one
        // before, the whole list is in order. The names a, c, b set the flag at b, and so does a
        // name that returns later, as in a, b, a.
        if (!mEntries.empty() && !(mEntries.back().first < name))
            mUnsorted = true;
        mEntries.emplace_back(name, type, subtype);
    }
    CXmlDictEntry& entry = mEntries.back();
    // Both pointers lead into mEntries and are valid only until it grows or moves, so they are
    // renewed at each start tag. They spare repeated text calls for the same element a search.
    mTextEntry = &entry.second;
    mTextKey = &entry.first.Get();
    // Null tells the reader to keep this dictionary as the receiver, so the text of an atomic
    // child arrives in AppendElementText together with the child's name.
    return (type == kXmlDict || type == kXmlVector) ? entry.second.mNode : nullptr;
}

void CXmlDict::EndElement(const CCString&)
{
    _Settle();
    // Growth by doubling never leaves more than half empty; more is a
    // reservation that this dictionary did not use.
    if (mEntries.capacity() > 2 * mEntries.size() + 4) {
        // shrink_to_fit may move the entries to new memory, so the pointers to the text entry are
        // dropped first.
        _ForgetTextEntry();
        mEntries.shrink_to_fit();
    }
}

// Text belongs to an atomic value. When an element nested inside the atomic
// one took over its name (the last duplicate wins) the text has no value left
// to go to and is dropped; given to a dictionary or vector it would be written
// back as text the reader never reads.
static bool TakesText(const CXmlContainer& value)
{
    return value.GetType() >= kXmlString && value.GetType() <= kXmlBool;
}

void CXmlDict::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    CXmlContainer* entry;
    if (mTextEntry && *mTextKey == childName) {
        entry = mTextEntry;
        if (!TakesText(*entry))
            return;
        entry->_Detach(false);
    } else {
        // Needed when an atomic element goes on after one nested in it. If a string b stands
        // inside a string a, b became a later entry of this same dictionary, so further text of a
        // has to be found by name.
        auto it = _Find(childName);
        if (it != mEntries.end() && !TakesText(it->second))
            return;
        entry = &(*this)[childName];
    }
    entry->mNode->_AppendValue(text, length);
}

// The most entries reserved ahead for a dictionary item.
constexpr std::uint32_t kMaxItemSizeHint = 1024;

IXmlElem* CXmlVector::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    mItems.emplace_back(type, name, CCString(), subtype);
    _CXmlBase* node = mItems.back().mNode;
    // Items of a list tend to be alike, so a new dictionary gets room for as many entries as the
    // previous one held. The hint is 0 until a dictionary item has ended with entries in it.
    if (type == kXmlDict && mItemSizeHint > 0)
        static_cast<CXmlDict*>(node)->mEntries.reserve(mItemSizeHint);
    return (type == kXmlDict || type == kXmlVector) ? node : nullptr;
}

// Runs after the child's own EndElement. Only a dictionary that is the last item renews the hint:
// one with 12 entries makes the next reserve 12, and one with 5000 makes it reserve 1024.
void CXmlVector::EndChildElement(IXmlElem* child)
{
    if (mItems.empty() || mItems.back().mType != kXmlDict)
        return;
    const CXmlDict* item = static_cast<const CXmlDict*>(mItems.back().mNode);
    if (static_cast<const IXmlElem*>(item) == child)
        mItemSizeHint = static_cast<std::uint32_t>(std::min<std::size_t>(item->GetSize(), kMaxItemSizeHint));
}

void CXmlVector::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    // Normally the last item; when elements were nested inside the atomic
    // one, the last atomic item of that name.
    for (auto it = mItems.rbegin(); it != mItems.rend(); ++it) {
        // Names may repeat in a vector, and searching from the back finds the newest match.
        // Without a match the text is dropped.
        if (TakesText(*it) && it->GetName() == childName) {
            it->_Detach(false);
            it->mNode->_AppendValue(text, length);
            return;
        }
    }
}

// ---- CXmlParser --------------------------------------------------------------

IXmlParserCB::~IXmlParserCB() = default;

CXmlParser::CXmlParser()
{
    mParser = XML_ParserCreate(nullptr);
    if (!mParser)
        ThrowError(kUnexpectedNullError, "XML parser could not be created");
    // expat takes a salt only before parsing has begun, so this belongs in the constructor.
    XML_SetHashSalt(mParser, ProcessHashSalt());
    // The handlers are static functions and get this pointer back as their data argument, so the
    // object must stay at its address while expat runs.
    XML_SetUserData(mParser, this);
    XML_SetElementHandler(mParser, &CXmlParser::_StartHandler, &CXmlParser::_EndHandler);
    XML_SetCharacterDataHandler(mParser, &CXmlParser::_CharacterHandler);
    XML_SetCommentHandler(mParser, &CXmlParser::_CommentHandler);
    // Typed XML never has a DTD; refusing it keeps hostile input from declaring
    // and expanding entities.
    XML_SetStartDoctypeDeclHandler(mParser, &CXmlParser::_DoctypeHandler);
    XML_SetEntityDeclHandler(mParser, &CXmlParser::_EntityDeclHandler);
    XML_SetExternalEntityRefHandler(mParser, &CXmlParser::_ExternalEntityHandler);
    XML_SetParamEntityParsing(mParser, XML_PARAM_ENTITY_PARSING_NEVER);
}

CXmlParser::~CXmlParser()
{
    if (mParser)
        XML_ParserFree(mParser);
}

// Keeps the first failure only, since later ones may just follow from it. The position is read
// while expat is still inside the callback, so it belongs to the event that failed. If copying the
// detail throws, the code is kept without it, because nothing may leave a noexcept function.
void CXmlParser::_Record(TXmlReaderError code, const CCString& detail) noexcept
{
    if (mFailCode != 0)
        return;
    mFailCode = code;
    try {
        mFailDetail = detail;
    } catch (...) {
    }
    mFailLine = XML_GetCurrentLineNumber(mParser);
    mFailColumn = XML_GetCurrentColumnNumber(mParser);
    // Nothing after a failure can take effect, so there is no point parsing on.
    XML_StopParser(mParser, XML_FALSE);
}

// The bare throw raises the exception being handled once more, so that one list of catches serves
// the handlers below. Call it only from inside a catch block; with no exception in hand, the
// program would terminate.
void CXmlParser::_RecordCurrentException() noexcept
{
    try {
        throw;
    } catch (const CXmlReaderFailure& failure) {
        _Record(failure.code, failure.detail);
    } catch (TXmlReaderError code) {
        _Record(code, CCString());
    } catch (const CCError& error) {
        _Record(kXmlReaderInstantiationError, error.GetDescription());
    } catch (const std::exception& error) {
        _Record(kXmlReaderInstantiationError, CCString(error.what()));
    } catch (...) {
        _Record(kXmlReaderInstantiationError, CCString());
    }
}

// No exception may unwind through expat's C frames, so the handler catches everything and records
// it for _Check. The test of mFailCode skips events that expat may still deliver after
// XML_StopParser.
void CXmlParser::_StartHandler(void* data, const char* name, const char** attributes)
{
    CXmlParser* self = static_cast<CXmlParser*>(data);
    if (!self || self->mFailCode != 0 || !name)
        return;
    try {
        self->mTarget->StartElement(name, CXmlAttributeMap(attributes));
    } catch (...) {
        self->_RecordCurrentException();
    }
}

void CXmlParser::_EndHandler(void* data, const char* name)
{
    CXmlParser* self = static_cast<CXmlParser*>(data);
    if (!self || self->mFailCode != 0 || !name)
        return;
    try {
        self->mTarget->EndElement(name);
    } catch (...) {
        self->_RecordCurrentException();
    }
}

// expat gives the text with a length and no NUL, and may split the text of one element over
// several calls, which is why the nodes append.
void CXmlParser::_CharacterHandler(void* data, const char* text, int length)
{
    CXmlParser* self = static_cast<CXmlParser*>(data);
    if (!self || self->mFailCode != 0 || !text || length <= 0)
        return;
    try {
        self->mTarget->CharacterData(text, static_cast<std::size_t>(length));
    } catch (...) {
        self->_RecordCurrentException();
    }
}

void CXmlParser::_CommentHandler(void* data, const char* text)
{
    CXmlParser* self = static_cast<CXmlParser*>(data);
    if (!self || self->mFailCode != 0 || !text)
        return;
    try {
        self->mTarget->Comment(text);
    } catch (...) {
        self->_RecordCurrentException();
    }
}

// A refusal goes through _Record like other failures, so it stops the parser and _Check reports it
// with its position.
void CXmlParser::_DoctypeHandler(
    void* data, const char* doctypeName, const char* systemId, const char* publicId, int hasInternalSubset)
{
    CXmlParser* self = static_cast<CXmlParser*>(data);
    if (self)
        self->_Record(kXmlReaderRefused, "document type declarations are not allowed");
}

void CXmlParser::_EntityDeclHandler(void* data, const char* entityName, int isParameterEntity,
    const char* value, int valueLength, const char* base, const char* systemId, const char* publicId,
    const char* notationName)
{
    CXmlParser* self = static_cast<CXmlParser*>(data);
    if (self)
        self->_Record(kXmlReaderRefused, "entity declarations are not allowed");
}

// Unlike the other handlers, this one is given the parser itself, so the object is fetched with
// XML_GetUserData. The error status tells expat that the entity was not handled.
int CXmlParser::_ExternalEntityHandler(XML_ParserStruct* parser, const char* context, const char* base,
    const char* systemId, const char* publicId)
{
    CXmlParser* self = static_cast<CXmlParser*>(XML_GetUserData(parser));
    if (self)
        self->_Record(kXmlReaderRefused, "external entities are not allowed");
    return XML_STATUS_ERROR;
}

// Resets the failure state but not expat's own. An expat parser that has seen its final piece
// takes no more, so each document needs a new CXmlParser, as CXmlReader::Read makes one.
void CXmlParser::_Begin(IXmlParserCB* target)
{
    mTarget = target;
    mFailCode = 0;
    mFailDetail = CCString();
}

void CXmlParser::Parse(const char* text, std::size_t length, IXmlParserCB* target, bool logHere)
{
    _Begin(target);
    if (length > static_cast<std::size_t>(INT_MAX)) {
        const CCString message = CCString("XML Parse Error: text too large (")
            + CCString(static_cast<unsigned long long>(length)) + CCString(" bytes)");
        if (logHere) {
            LogError(message);
            ThrowSilentError(kFileParseError, message);
        }
        ThrowError(kFileParseError, message);
    }

    // expat copies what it is given into a buffer of its own: a whole large
    // text would be held twice and copied into fresh pages. Fed in pieces,
    // its buffer stays small and warm.
    XML_Status status = XML_STATUS_OK;
    std::size_t offset = 0;
    // The body runs at least once, so an empty text still makes the final call and expat can
    // report that no element was found. A text of 100000 bytes goes in as 65536 and then 34464,
    // the second marked as last.
    do {
        const std::size_t piece = std::min(length - offset, kParsePiece);
        const bool last = offset + piece == length;
        status = XML_Parse(mParser, text + offset, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE);
        offset += piece;
    } while (status == XML_STATUS_OK && offset < length);
    _Check(status, logHere);
}

void CXmlParser::Parse(IXmlTextSource& source, IXmlParserCB* target, bool logHere)
{
    _Begin(target);
    XML_Status status = XML_STATUS_OK;
    const char* text = nullptr;
    std::size_t length = 0;
    // The end is known only when NextPiece returns false, and by then the last piece has gone in
    // unmarked, so an empty final call follows. A piece of length 0 merely skips the inner loop.
    while (status == XML_STATUS_OK && source.NextPiece(text, length)) {
        while (status == XML_STATUS_OK && length > 0) {
            const std::size_t piece = std::min(length, kParsePiece);
            status = XML_Parse(mParser, text, static_cast<int>(piece), XML_FALSE);
            text += piece;
            length -= piece;
        }
    }
    if (status == XML_STATUS_OK)
        status = XML_Parse(mParser, "", 0, XML_TRUE);
    _Check(status, logHere);
}

// Turns a recorded failure, an expat error or both into a single exception, and returns quietly
// when there is neither. With logHere the lines are logged here and ThrowSilentError is used;
// otherwise the message goes to ThrowError.
void CXmlParser::_Check(int status, bool logHere)
{
    const auto log = [logHere](const CCString& line) {
        if (logHere)
            LogError(line);
    };
    const auto fail = [logHere](const CCString& message) {
        if (logHere)
            ThrowSilentError(kFileParseError, message);
        ThrowError(kFileParseError, message);
    };
    auto where = [](std::uint64_t column, std::uint64_t line) {
        return CCString("On character ") + CCString(static_cast<unsigned long long>(column))
            + CCString(" of line number ") + CCString(static_cast<unsigned long long>(line)) + CCString(".");
    };
    auto whereInline = [](std::uint64_t column, std::uint64_t line) {
        return CCString(", on character ") + CCString(static_cast<unsigned long long>(column))
            + CCString(" of line number ") + CCString(static_cast<unsigned long long>(line));
    };

    CCString message;
    if (mFailCode != 0) {
        CCString first
            = CCString("XML Parse Error: instantiation error ") + CCString(static_cast<int>(mFailCode));
        if (!mFailDetail.IsEmpty())
            first += CCString(": ") + mFailDetail;
        log(first);
        log(where(mFailColumn, mFailLine));
        message = first + whereInline(mFailColumn, mFailLine);
    }
    // Both parts can appear: if expat reports something other than the abort on top of a recorded
    // failure, the two are joined with a semicolon.
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(mParser);
        // An abort is our own stop after a recorded failure.
        if (!(mFailCode != 0 && code == XML_ERROR_ABORTED)) {
            const char* expatText = XML_ErrorString(code);
            const CCString first
                = CCString("XML Parse Error: ") + CCString(expatText ? expatText : "unknown error");
            // expat counts lines from 1 but columns from 0, so an error at the very start is
            // reported on character 0 of line number 1.
            const std::uint64_t line = XML_GetCurrentLineNumber(mParser);
            const std::uint64_t column = XML_GetCurrentColumnNumber(mParser);
            log(first);
            log(where(column, line));
            if (!message.IsEmpty())
                message += CCString("; ");
            message += first + whereInline(column, line);
        }
    }
    if (!message.IsEmpty())
        fail(message);
}

// ---- CXmlReader --------------------------------------------------------------

CXmlReader::CXmlReader(const char* text, std::size_t length)
    : mText(text)
    , mLength(length)
{
}

CXmlReader::CXmlReader(const CCString& text)
    : mText(text.GetBytes())
    , mLength(text.GetLength())
{
}

// Keeps only the address, so the source must live until Read is done with it. Read prefers a
// source to a text.
CXmlReader::CXmlReader(IXmlTextSource& source)
    : mSource(&source)
{
}

CXmlReader::~CXmlReader() = default;

IXmlTextSource::~IXmlTextSource() = default;

void CXmlReader::Read(IXmlElem* root, bool logHere)
{
    if (!root)
        ThrowError(kUnexpectedNullError, "XML reader: no root element receiver");
    mStack.clear();
    mStack.reserve(32);
    // This entry stands for the root receiver and not for an XML element. mDepth counts the
    // entries in use, this one included, so 1 means that no element is open.
    mStack.push_back({ CCString("undefined"), kXmlUnknown, root, nullptr, nullptr });
    mDepth = 1;
    CXmlParser parser;
    if (mSource)
        parser.Parse(*mSource, this, logHere);
    else
        parser.Parse(mText, mLength, this, logHere);
}

CXmlContainer CXmlReader::ReadContainer(const char* text, std::size_t length)
{
    // A dictionary serves as the root receiver, so the document element arrives as one of its
    // entries.
    CXmlDict root(XmlStrElem());
    CXmlReader reader(text, length);
    reader.Read(&root);
    // More than one entry is possible as well: elements inside an untyped or atomic document
    // element are handed to the root too and land beside it.
    if (root.GetSize() != 1)
        ThrowSilentError(kFileParseError, "XML Parse Error: no document element");
    // Returned by value, because root and its entries end with this function.
    return root.begin()->second;
}

CXmlContainer CXmlReader::ReadContainer(const CCString& text)
{
    return ReadContainer(text.GetBytes(), text.GetLength());
}

// The seven words differ in their first letter, so at most one comparison is made. Case matters,
// and an empty word falls to the default; word itself must not be null.
TXmlValueType CXmlReader::TypeFromWord(const char* word)
{
    switch (word[0]) {
    case 'b':
        return WordIs(word, "bool") ? kXmlBool : kXmlUnknown;
    case 'd':
        return WordIs(word, "dict") ? kXmlDict : kXmlUnknown;
    case 'e':
        return WordIs(word, "empty") ? kXmlEmpty : kXmlUnknown;
    case 'i':
        return WordIs(word, "integer") ? kXmlInteger : kXmlUnknown;
    case 'r':
        return WordIs(word, "real") ? kXmlReal : kXmlUnknown;
    case 's':
        return WordIs(word, "string") ? kXmlString : kXmlUnknown;
    case 'v':
        return WordIs(word, "vector") ? kXmlVector : kXmlUnknown;
    default:
        return kXmlUnknown;
    }
}

// Null, which stands for a missing attribute, and an unknown word both give the true/false form,
// which is written back without a subtype.
TXmlBoolSubtype CXmlReader::SubtypeFromWord(const char* word)
{
    if (!word)
        return kXmlBoolTrueFalse;
    if (WordIs(word, "onOff"))
        return kXmlBoolOnOff;
    if (WordIs(word, "yesNo"))
        return kXmlBoolYesNo;
    if (WordIs(word, "oneZero"))
        return kXmlBoolOneZero;
    if (WordIs(word, "custom"))
        return kXmlBoolCustom;
    return kXmlBoolTrueFalse;
}

void CXmlReader::StartElement(const char* name, const CXmlAttributeMap& attributes)
{
    if (mDepth == 0)
        throw CXmlReaderFailure { kXmlReaderNoOpenElement, CCString("start tag with no open element") };
    // mDepth includes the root entry, so kXmlMaxDepth elements may be open at once and the next
    // one is refused.
    if (mDepth > static_cast<std::size_t>(kXmlMaxDepth))
        throw CXmlReaderFailure { kXmlReaderTooDeep, DepthText() };

    TXmlValueType type = kXmlUnknown;
    TXmlBoolSubtype subtype = kXmlBoolTrueFalse;
    // A type word we do not know (a newer server's) reads as untyped, like a
    // missing one: the value is kept out of what can be written back, and the
    // rest of the document still reads.
    for (std::size_t i = 0; i < attributes.GetCount(); ++i) {
        if (WordIs(attributes.GetNameAt(i), "type")) {
            type = TypeFromWord(attributes.GetValueAt(i));
            if (type == kXmlBool)
                subtype = SubtypeFromWord(attributes.Find("subtype"));
            break;
        }
    }

    IXmlElem* receiver = mStack[mDepth - 1].mReceiver;
    // EndElement lowers mDepth without popping, so a slot left by an earlier element is often
    // there to reuse, and the stack grows only at a new deepest level. Growing may move the
    // entries, so the reference to the slot is taken afterwards.
    if (mDepth == mStack.size())
        mStack.push_back({ CCString(), kXmlUnknown, nullptr, nullptr, nullptr });
    _CStackState& state = mStack[mDepth];
    state.mName.Assign(name, std::strlen(name));
    state.mRawName = name;
    IXmlElem* child = receiver->StartChildElement(state.mName, type, subtype, attributes);
    state.mType = type;
    // For an atomic or untyped child the parent stays the receiver. Equal mReceiver and mParent
    // later tell EndElement that no node was opened.
    state.mReceiver = child ? child : receiver;
    state.mParent = receiver;
    ++mDepth;
}

void CXmlReader::EndElement(const char* name)
{
    // The root entry must stay on the stack, so a depth of 1 already means that there is nothing
    // to close.
    if (mDepth <= 1)
        throw CXmlReaderFailure { kXmlReaderNoElementToClose, CCString("end tag with no open element") };
    _CStackState& top = mStack[mDepth - 1];
    // expat hands the end tag the start tag's own name, and checks the match
    // itself; the text is compared only when it is not that same name.
    if (top.mRawName != name && !NameEquals(top.mName, name))
        throw CXmlReaderFailure { kXmlReaderMismatchedEndTag,
            CCString("end tag ") + CCString(name) + CCString(" does not close ") + top.mName };
    // The child finishes before the parent is told, so the parent sees its final state; CXmlVector
    // reads the child's size at that point.
    if (top.mReceiver != top.mParent) {
        top.mReceiver->EndElement(top.mName);
        top.mParent->EndChildElement(top.mReceiver);
    }
    --mDepth;
}

void CXmlReader::CharacterData(const char* text, std::size_t length)
{
    if (mDepth == 0)
        throw CXmlReaderFailure { kXmlReaderNoOpenElement, CCString("text with no open element") };
    const _CStackState& top = mStack[mDepth - 1];
    // Text directly inside dictionaries, vectors and untyped elements is dropped, which also
    // discards the line feeds and tabs of pretty output.
    if (top.mType >= kXmlString && top.mType <= kXmlBool)
        top.mReceiver->AppendElementText(top.mName, text, length);
}

// Comments are accepted and ignored, so they do not affect the values read.
void CXmlReader::Comment(const char* text) { }
