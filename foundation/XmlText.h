#pragma once

// The text form of the typed XML tree: CXmlWriter writes values (and any
// IXmlElem) to an IOutputStream, compact for packets or pretty for files;
// CXmlReader reads a text in one pass into a tree of receiving IXmlElem objects
// over one expat parser (CXmlParser).
//
// One element per value: <Name type="string">text</Name>; the type words are
// empty, dict, vector, string, integer, real, bool; a bool may carry
// subtype="onOff", "yesNo", "oneZero" or "custom". Dictionaries write their
// children in key order, vectors in item order.

#include "foundation/Xml.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IOutputStream;
struct XML_ParserStruct;

// Failure codes of the reader's callbacks, recorded by the parser.
enum TXmlReaderError : std::int32_t {
    kXmlReaderNoOpenElement = 1, // a start tag or text with no open element
    kXmlReaderNoElementToClose = 2, // an end tag with no open element
    kXmlReaderMismatchedEndTag = 3, // an end tag whose name differs from the open element's
    kXmlReaderInstantiationError = 4, // anything else a receiver threw (bad element name, ...)
    kXmlReaderTooDeep = 5, // elements nested deeper than kXmlMaxDepth
    kXmlReaderRefused = 7, // a document type declaration or an entity declaration/reference
};

// What the reader's callbacks throw: a code and a short description.
struct CXmlReaderFailure
{
    TXmlReaderError code;
    CCString detail;
};

// The parser's view of its reader.
class IXmlParserCB
{
public:
    virtual ~IXmlParserCB();
    virtual void StartElement(const char* name, const CXmlAttributeMap& attributes) = 0;
    virtual void EndElement(const char* name) = 0;
    virtual void CharacterData(const char* text, std::size_t length) = 0;
    virtual void Comment(const char* text) = 0;
};

// A text that arrives in pieces (a packet still being received).
class IXmlTextSource
{
public:
    virtual ~IXmlTextSource();
    // The next piece, valid until the next call; false once the text is whole.
    virtual bool NextPiece(const char*& text, std::size_t& length) = 0;
};

// One expat parser for one parse.
class CXmlParser
{
public:
    // "UnexpectedNullError" when expat cannot make a parser.
    CXmlParser();
    virtual ~CXmlParser();
    CXmlParser(const CXmlParser&) = delete;
    CXmlParser& operator=(const CXmlParser&) = delete;

    // Parses the whole text in one final call. On failure logs two error lines
    // per problem ("XML Parse Error: ..." and "On character C of line number
    // L.") and throws "FileParseError" (silent, since it is logged here) whose
    // message says the same in one line. With logHere false nothing is logged
    // and the error is thrown as one to log where it is caught (for callers
    // that count repeated failures). A failure in a callback stops the parse;
    // later callbacks are not made.
    void Parse(const char* text, std::size_t length, IXmlParserCB* target, bool logHere = true);
    // The same for a text that comes in pieces; what the source throws ends
    // the parse and passes through as it is.
    void Parse(IXmlTextSource& source, IXmlParserCB* target, bool logHere = true);

private:
    static void _StartHandler(void* data, const char* name, const char** attributes);
    static void _EndHandler(void* data, const char* name);
    static void _CharacterHandler(void* data, const char* text, int length);
    static void _CommentHandler(void* data, const char* text);
    static void _DoctypeHandler(void* data, const char* doctypeName, const char* systemId,
        const char* publicId, int hasInternalSubset);
    static void _EntityDeclHandler(void* data, const char* entityName, int isParameterEntity,
        const char* value, int valueLength, const char* base, const char* systemId, const char* publicId,
        const char* notationName);
    static int _ExternalEntityHandler(XML_ParserStruct* parser, const char* context, const char* base,
        const char* systemId, const char* publicId);
    void _RecordCurrentException() noexcept;
    void _Record(TXmlReaderError code, const CCString& detail) noexcept;
    void _Begin(IXmlParserCB* target);
    // Logs and throws what the parse so far failed on, if anything.
    void _Check(int status, bool logHere);

    IXmlParserCB* mTarget = nullptr;
    XML_ParserStruct* mParser = nullptr;
    std::int32_t mFailCode = 0;
    CCString mFailDetail;
    std::uint64_t mFailLine = 0;
    std::uint64_t mFailColumn = 0;
};

// Reads typed XML text into a tree of receivers. Made on the stack for one read.
//
// Each start tag calls StartChildElement on the open element's receiver with
// the element's name, type and subtype; text of string, integer, real and bool
// elements goes to AppendElementText; text anywhere else is ignored. A missing
// type attribute reads as kXmlUnknown (such a tree cannot be written back); a
// type attribute that is not a type word fails the read, and so do a document
// type declaration and nesting deeper than kXmlMaxDepth.
class CXmlReader : public IXmlParserCB
{
public:
    CXmlReader(const char* text, std::size_t length);
    // The reader keeps a pointer to the caller's text, so a temporary would
    // dangle: pass a text that outlives the reader.
    explicit CXmlReader(const CCString& text);
    explicit CXmlReader(CCString&& text) = delete;
    // Reads from the source, which must outlive the reader.
    explicit CXmlReader(IXmlTextSource& source);
    ~CXmlReader() override;

    // "UnexpectedNullError" without a root; "FileParseError" for a text that
    // does not parse or that a receiver refused (what was received before the
    // failure stays in the receivers). A CXmlDict root gets the document
    // element as one entry under its name. logHere as for CXmlParser::Parse.
    void Read(IXmlElem* root, bool logHere = true);

    // The document element with its whole tree.
    static CXmlContainer ReadContainer(const char* text, std::size_t length);
    static CXmlContainer ReadContainer(const CCString& text);

    void StartElement(const char* name, const CXmlAttributeMap& attributes) override;
    void EndElement(const char* name) override;
    void CharacterData(const char* text, std::size_t length) override;
    void Comment(const char* text) override;

    // The type code of a type word, kXmlUnknown for anything else; the bool
    // subtype of a subtype word, 0 for anything else.
    static TXmlValueType TypeFromWord(const char* word);
    static TXmlBoolSubtype SubtypeFromWord(const char* word);

private:
    struct _CStackState
    {
        CCString mName;
        TXmlValueType mType;
        IXmlElem* mReceiver;
        IXmlElem* mParent;
        const char* mRawName; // expat's text of the name, valid while the element is open
    };

    const char* mText = nullptr;
    std::size_t mLength = 0;
    IXmlTextSource* mSource = nullptr;
    // The open elements, root first: the first mDepth entries. Entries
    // above stay, so that their names keep their storage for the next ones.
    std::vector<_CStackState> mStack;
    std::size_t mDepth = 0;
};

// Writes elements to a stream. Made on the stack for one write.
//
// Compact: no indentation and no line breaks. Pretty: one element per line,
// indented with one TAB per depth (at most 52), LF line ends. The writer
// collects small pieces in a buffer of its own and hands them to the stream
// at the end of each public call; it never flushes or closes the stream.
class CXmlWriter
{
public:
    // Writes the declaration line at once when asked (with a line feed when pretty).
    CXmlWriter(IOutputStream& stream, bool pretty, bool writeDeclaration = false);
    virtual ~CXmlWriter();
    CXmlWriter(const CXmlWriter&) = delete;
    CXmlWriter& operator=(const CXmlWriter&) = delete;

    // One element: the object's IXmlElem::StreamToXml, or the value with its
    // own type and subtype. A value that cannot be written (an untyped value,
    // nesting deeper than kXmlMaxDepth) throws; bytes already written stay.
    void Write(const IXmlElem& element);
    void Write(const CXmlContainer& value);

    // The value as text (compact for packets, pretty for files).
    static CCString ToText(const CXmlContainer& value, bool pretty = false, bool writeDeclaration = false);

    // The pieces the node classes write with; other code writes raw lines with
    // WriteText(text, lineFeed, false).
    void WriteStartTag(
        const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, bool indent, bool lineFeed);
    void WriteEndTag(const CCString& name, bool indent, bool lineFeed);
    // Escapes " & ' < > as entities and TAB, LF, CR as character references;
    // drops other control bytes and 0x7F, logging each dropped byte with the
    // element's name (never the text or the stream).
    void WriteText(const CCString& text, bool lineFeed, bool escape = true);

    // Children are written one level deeper; "LowLevelBadParameterError" when
    // that would pass kXmlMaxDepth levels.
    void EnterChildren();
    void LeaveChildren();

    bool IsPretty() const { return mPretty; }
    std::int64_t GetDepth() const { return mDepth; }

private:
    class _StCall;
    static constexpr std::size_t kBufferSize = 32768;

    void _Put(const char* bytes, std::size_t count)
    {
        if (count > kBufferSize - mUsed) {
            _PutSlow(bytes, count);
            return;
        }
        __builtin_memcpy(mBuffer.get() + mUsed, bytes, count);
        mUsed += count;
    }
    void _PutChar(char c)
    {
        if (mUsed == kBufferSize)
            _Flush();
        mBuffer[mUsed++] = c;
    }
    void _PutSlow(const char* bytes, std::size_t count);
    void _PutIndent();
    void _PutEscaped(const unsigned char* bytes, std::size_t count);
    void _Flush();

    bool mPretty;
    IOutputStream* mStream;
    std::int64_t mDepth = 0;
    std::unique_ptr<char[]> mBuffer;
    std::size_t mUsed = 0;
    int mCallLevel = 0;
    // The element whose text is being written, for the dropped-byte message.
    std::string mElementName;
};
