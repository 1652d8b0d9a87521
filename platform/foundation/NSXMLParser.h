// NSXMLParser: an event-driven XML reader. It walks a document once and tells
// its delegate what it meets (document start and end, elements with their
// attributes, text, CDATA, comments, processing instructions, entity
// declarations, namespace prefix mappings) and stops at the first error.
//
// Threads: a parser belongs to the thread that calls parse(); every delegate
// callback runs synchronously on that thread, inside parse(). Settings changed
// while a parse runs take effect at the next parse().
//
// Safe by default, whatever the settings say: external entities and external
// DTD subsets are never loaded (no file or network access is made on behalf of
// a document; a reference to an external entity is skipped), and entity
// expansion is bounded (a document whose entities expand far beyond its own
// size fails with NSXMLParserEntityRefLoopError instead of filling memory).
//
// Limits: the document's own encoding must be UTF-8, UTF-16, ISO-8859-1 or
// US-ASCII; no validation, so no ignorable-whitespace callbacks; adjacent text
// is delivered as one foundCharacters call (split only every 64 KiB).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/Object.h"

inline constexpr const char* NSXMLParserErrorDomain = "NSXMLParserErrorDomain";
// Keys of a parse error's user info, besides "NSLocalizedDescription".
inline constexpr const char* NSXMLParserErrorLineNumberKey = "NSXMLParserErrorLineNumber";
inline constexpr const char* NSXMLParserErrorColumnKey = "NSXMLParserErrorColumn";
inline constexpr const char* NSXMLParserErrorMessageKey = "NSXMLParserErrorMessage";

// The codes this parser reports (the platform's numbering).
enum NSXMLParserError : int64_t {
    NSXMLParserInternalError = 1,
    NSXMLParserOutOfMemoryError = 2,
    NSXMLParserEmptyDocumentError = 4,  // nothing but white space, after a byte-order mark or not
    NSXMLParserPrematureDocumentEndError = 5,
    NSXMLParserInvalidCharacterRefError = 8,
    NSXMLParserInvalidCharacterError = 9,
    NSXMLParserUndeclaredEntityError = 26,
    NSXMLParserUnparsedEntityError = 28,
    NSXMLParserEntityIsExternalError = 29,
    NSXMLParserEntityIsParameterError = 30,
    NSXMLParserUnknownEncodingError = 31,
    NSXMLParserNamespaceDeclarationError = 35,
    NSXMLParserAttributeRedefinedError = 42,
    NSXMLParserXMLDeclNotFinishedError = 57,
    NSXMLParserCDATANotFinishedError = 63,
    NSXMLParserMisplacedXMLDeclarationError = 64,
    NSXMLParserPublicIdentifierRequiredError = 71,
    NSXMLParserTagNameMismatchError = 76,
    NSXMLParserInvalidEncodingError = 81,
    NSXMLParserExternalStandaloneEntityError = 82,
    NSXMLParserNotWellBalancedError = 85,
    NSXMLParserExtraContentError = 86,
    NSXMLParserEntityRefLoopError = 89,
    NSXMLParserEntityBoundaryError = 90,
    NSXMLParserDelegateAbortedParseError = 512,
};

class NSXMLParser;

// The delegate protocol (selectors beside each). Every callback is optional:
// the parser calls them all, and the base bodies are what happens when a
// delegate leaves one out (nothing, save for CDATA below).
class NSXMLParserDelegate {
public:
    virtual ~NSXMLParserDelegate() = default;

    // "parserDidStartDocument:": first, whenever parse() starts.
    virtual void parserDidStartDocument(NSXMLParser& parser);
    // "parserDidEndDocument:": last, only when the whole document was read.
    virtual void parserDidEndDocument(NSXMLParser& parser);

    // "parser:didStartElement:namespaceURI:qualifiedName:attributes:".
    // Namespaces off: `elementName` is the name as written ("p:item"),
    // `namespaceURI` and `qualifiedName` are nil, and `attributes` holds every
    // attribute as written, xmlns declarations included. Namespaces on:
    // `elementName` is the local name, `namespaceURI` the namespace (nil when
    // the element is in none), `qualifiedName` the name as written, and
    // `attributes` is keyed by the attributes' names as written, without the
    // xmlns declarations. Attributes keep document order; entities expanded.
    virtual void parserDidStartElementNamespaceURIQualifiedNameAttributes(NSXMLParser& parser,
                                                                          const std::string& elementName,
                                                                          const Value& namespaceURI,
                                                                          const Value& qualifiedName,
                                                                          const Value& attributes);
    // "parser:didEndElement:namespaceURI:qualifiedName:": names as at the start.
    virtual void parserDidEndElementNamespaceURIQualifiedName(NSXMLParser& parser, const std::string& elementName,
                                                              const Value& namespaceURI, const Value& qualifiedName);

    // "parser:didStartMappingPrefix:toURI:" before the element that declares
    // the prefix, "parser:didEndMappingPrefix:" after its end; only with
    // shouldReportNamespacePrefixes. The default namespace has prefix "".
    virtual void parserDidStartMappingPrefixToURI(NSXMLParser& parser, const std::string& prefix,
                                                  const std::string& namespaceURI);
    virtual void parserDidEndMappingPrefix(NSXMLParser& parser, const std::string& prefix);

    // "parser:foundCharacters:": text, entities and character references
    // expanded; adjacent pieces are joined.
    virtual void parserFoundCharacters(NSXMLParser& parser, const std::string& string);
    // "parser:foundCDATA:": the bytes of one CDATA section. An override
    // returns rt::implemented. The base declines, and then this and every
    // later section arrive as characters, joined with the text around them.
    virtual rt::Optional<void> parserFoundCDATA(NSXMLParser& parser, const Value& CDATABlock);
    // "parser:foundComment:".
    virtual void parserFoundComment(NSXMLParser& parser, const std::string& comment);
    // "parser:foundProcessingInstructionWithTarget:data:" (data "" when none).
    virtual void parserFoundProcessingInstructionWithTargetData(NSXMLParser& parser, const std::string& target,
                                                                const std::string& data);

    // "parser:foundInternalEntityDeclarationWithName:value:" for a general entity.
    virtual void parserFoundInternalEntityDeclarationWithNameValue(NSXMLParser& parser, const std::string& name,
                                                                   const std::string& value);
    // "parser:foundExternalEntityDeclarationWithName:publicID:systemID:": the
    // declaration only; the entity itself is never loaded.
    virtual void parserFoundExternalEntityDeclarationWithNamePublicIDSystemID(NSXMLParser& parser,
                                                                              const std::string& name,
                                                                              const Value& publicID,
                                                                              const Value& systemID);

    // "parser:parseErrorOccurred:": once, when parsing stops on an error or
    // on abortParsing(); no callback follows it.
    virtual void parserParseErrorOccurred(NSXMLParser& parser, const Value& parseError);
};

class NSXMLParser : public NSObject {
    RT_CLASS_DECLARED(NSXMLParser, NSObject)

    NSXMLParser();
    ~NSXMLParser() override;

    // A parser over the bytes of `data` (a data Value); nullptr otherwise.
    static std::shared_ptr<NSXMLParser> parserWithData(const Value& data);
    // initWithData: sets the source; false (and no source) unless `data` is data.
    bool initWithData(const Value& data);
    // initWithContentsOfURL: a file URL only, read in pieces when parsed; false
    // for any other URL (this parser never goes to the network).
    bool initWithContentsOfURL(const Value& url);

    // Held weakly, as the platform does: the owner keeps its delegate alive.
    std::shared_ptr<NSXMLParserDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NSXMLParserDelegate> delegate) { delegate_ = std::move(delegate); }

    // Default false: names come as written, see the delegate's element callbacks.
    bool shouldProcessNamespaces() const { return processNamespaces_; }
    void setShouldProcessNamespaces(bool on) { processNamespaces_ = on; }
    // Default false: whether prefix mappings are reported.
    bool shouldReportNamespacePrefixes() const { return reportPrefixes_; }
    void setShouldReportNamespacePrefixes(bool on) { reportPrefixes_ = on; }
    // Kept for callers that set it; external entities are never resolved, on or off.
    bool shouldResolveExternalEntities() const { return resolveExternal_; }
    void setShouldResolveExternalEntities(bool on) { resolveExternal_ = on; }

    // Reads the whole source, calling the delegate on this thread; true when
    // the document was well formed and nobody aborted. Each call starts over
    // from the beginning of the source. Must not be called from inside one of
    // this parser's own callbacks (it then returns false at once).
    bool parse();
    // From a delegate callback: stops parsing; parse() returns false with
    // NSXMLParserDelegateAbortedParseError. Outside a parse, and from
    // parserDidEndDocument (nothing is left to stop), it does nothing.
    void abortParsing();
    // The error that ended the last parse(), nil after a successful one.
    Value parserError() const { return error_; }

    // Position in the document (lines and columns from 1): during a
    // callback, where the current event starts; after parse(), where it
    // stopped (the error's place after a failure).
    int64_t lineNumber() const;
    int64_t columnNumber() const;
    RT_PROPERTY_COMPUTED(parserError)
    RT_PROPERTY_COMPUTED(lineNumber)
    RT_PROPERTY_COMPUTED(columnNumber)

private:
    struct Run;
    bool feedSource(Run& run, bool& emptyInput, std::string& failure);
    Value data_;
    std::string filePath_;
    bool fromFile_ = false;
    std::weak_ptr<NSXMLParserDelegate> delegate_;
    bool processNamespaces_ = false;
    bool reportPrefixes_ = false;
    bool resolveExternal_ = false;
    Value error_;
    Run* run_ = nullptr;  // set while parse() runs
    int64_t line_ = 0;
    int64_t column_ = 0;
};
