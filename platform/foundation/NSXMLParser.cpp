/*
 * Turns an XML document, from memory or from a file, into a sequence of delegate calls, with expat
 * doing the actual parsing. parse() puts a Run on its stack, points run_ at it, and lets
 * feedSource push the bytes through Run::feed in pieces. Expat calls back into Run's static
 * handlers, which gather text, split names and pass each event to the delegate through
 * Run::deliver. An abort or a delegate exception only sets flags on the Run while expat is active.
 * Once expat has returned, parse() reads those flags, settles the error and the final position,
 * and makes the last delegate call.
 */
#include "platform/foundation/NSXMLParser.h"

// The packaged library is built with DTD support; its header only declares
// the entity-expansion limits when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "platform/runtime/NSURL.h"

RT_REGISTER(NSXMLParser, RT_OP("parse", &NSXMLParser::parse), RT_OP("abortParsing", &NSXMLParser::abortParsing));
RT_CLASS_DEFINED(NSXMLParser)

// --- delegate defaults ----------------------------------------------------------------

void NSXMLParserDelegate::parserDidStartDocument(NSXMLParser&) {}
void NSXMLParserDelegate::parserDidEndDocument(NSXMLParser&) {}
void NSXMLParserDelegate::parserDidStartElementNamespaceURIQualifiedNameAttributes(NSXMLParser&, const std::string&,
                                                                                   const Value&, const Value&,
                                                                                   const Value&) {}
void NSXMLParserDelegate::parserDidEndElementNamespaceURIQualifiedName(NSXMLParser&, const std::string&, const Value&,
                                                                       const Value&) {}
void NSXMLParserDelegate::parserDidStartMappingPrefixToURI(NSXMLParser&, const std::string&, const std::string&) {}
void NSXMLParserDelegate::parserDidEndMappingPrefix(NSXMLParser&, const std::string&) {}
void NSXMLParserDelegate::parserFoundCharacters(NSXMLParser&, const std::string&) {}
// onEndCDATA reads this answer through isImplemented() and falls back to delivering characters, so
// a delegate that leaves CDATA out still gets the content.
rt::Optional<void> NSXMLParserDelegate::parserFoundCDATA(NSXMLParser&, const Value&) { return rt::notImplemented; }
void NSXMLParserDelegate::parserFoundComment(NSXMLParser&, const std::string&) {}
void NSXMLParserDelegate::parserFoundProcessingInstructionWithTargetData(NSXMLParser&, const std::string&,
                                                                         const std::string&) {}
void NSXMLParserDelegate::parserFoundInternalEntityDeclarationWithNameValue(NSXMLParser&, const std::string&,
                                                                            const std::string&) {}
void NSXMLParserDelegate::parserFoundExternalEntityDeclarationWithNamePublicIDSystemID(NSXMLParser&, const std::string&,
                                                                                       const Value&, const Value&) {}
void NSXMLParserDelegate::parserParseErrorOccurred(NSXMLParser&, const Value&) {}

namespace {

// Splits expanded names in namespace mode: "uri SEP local [SEP prefix]". The
// separator is a control character no XML document may contain.
constexpr char kNamespaceSeparator = '\x01';
// Bounds every length handed to Run::feed, which narrows it to the int that XML_Parse takes.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kTextFlushSize = 64 * 1024;
// Entity expansion bound: past 1 MiB of expanded text, at most 100 times the
// document's own bytes.
constexpr unsigned long long kAmplificationThreshold = 1 << 20;
// For example, a 100 KiB document may expand to about 10,000 KiB, while a 1 KiB document is not
// checked before the threshold above is reached.
constexpr float kMaxAmplification = 100.0f;

// Whether a piece of the document holds nothing but white space and, at the
// document's start, a byte-order mark: a document of only these is empty, not
// cut short.
bool blank(std::string_view piece, bool atStart) {
    // At most one mark is removed, and only from the first piece; the same bytes further on count
    // as content. A piece of no bytes is blank too.
    if (atStart) {
        for (std::string_view mark : {"\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE"}) {
            if (piece.starts_with(mark)) {
                piece.remove_prefix(mark.size());
                break;
            }
        }
    }
    return piece.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Several expat errors share one platform code, and a value not listed becomes
// NSXMLParserInternalError. `emptyInput` matters for XML_ERROR_NO_ELEMENTS alone.
int64_t codeForExpatError(XML_Error e, bool emptyInput) {
    switch (e) {
        case XML_ERROR_NO_MEMORY: return NSXMLParserOutOfMemoryError;
        case XML_ERROR_NO_ELEMENTS:
            // Expat gives this error both for no content at all and for a document that stops
            // before its root element is closed. A source of two spaces is reported as empty,
            // while "<a>hello" is reported as a premature end.
            return emptyInput ? NSXMLParserEmptyDocumentError : NSXMLParserPrematureDocumentEndError;
        case XML_ERROR_UNCLOSED_TOKEN: return NSXMLParserPrematureDocumentEndError;
        case XML_ERROR_INVALID_TOKEN:
        case XML_ERROR_PARTIAL_CHAR: return NSXMLParserInvalidCharacterError;
        case XML_ERROR_TAG_MISMATCH: return NSXMLParserTagNameMismatchError;
        case XML_ERROR_DUPLICATE_ATTRIBUTE: return NSXMLParserAttributeRedefinedError;
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return NSXMLParserExtraContentError;
        case XML_ERROR_PARAM_ENTITY_REF: return NSXMLParserEntityIsParameterError;
        case XML_ERROR_UNDEFINED_ENTITY: return NSXMLParserUndeclaredEntityError;
        case XML_ERROR_RECURSIVE_ENTITY_REF:
        case XML_ERROR_AMPLIFICATION_LIMIT_BREACH: return NSXMLParserEntityRefLoopError;
        case XML_ERROR_ASYNC_ENTITY:
        case XML_ERROR_INCOMPLETE_PE: return NSXMLParserEntityBoundaryError;
        case XML_ERROR_BAD_CHAR_REF: return NSXMLParserInvalidCharacterRefError;
        case XML_ERROR_BINARY_ENTITY_REF: return NSXMLParserUnparsedEntityError;
        case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
        case XML_ERROR_EXTERNAL_ENTITY_HANDLING: return NSXMLParserEntityIsExternalError;
        case XML_ERROR_MISPLACED_XML_PI: return NSXMLParserMisplacedXMLDeclarationError;
        case XML_ERROR_UNKNOWN_ENCODING: return NSXMLParserUnknownEncodingError;
        case XML_ERROR_INCORRECT_ENCODING: return NSXMLParserInvalidEncodingError;
        case XML_ERROR_UNCLOSED_CDATA_SECTION: return NSXMLParserCDATANotFinishedError;
        case XML_ERROR_NOT_STANDALONE: return NSXMLParserExternalStandaloneEntityError;
        case XML_ERROR_UNBOUND_PREFIX:
        case XML_ERROR_UNDECLARING_PREFIX:
        case XML_ERROR_RESERVED_PREFIX_XML:
        case XML_ERROR_RESERVED_PREFIX_XMLNS:
        case XML_ERROR_RESERVED_NAMESPACE_URI: return NSXMLParserNamespaceDeclarationError;
        case XML_ERROR_XML_DECL:
        case XML_ERROR_TEXT_DECL: return NSXMLParserXMLDeclNotFinishedError;
        case XML_ERROR_PUBLICID: return NSXMLParserPublicIdentifierRequiredError;
        case XML_ERROR_ABORTED: return NSXMLParserDelegateAbortedParseError;
        case XML_ERROR_SYNTAX: return NSXMLParserNotWellBalancedError;
        default: return NSXMLParserInternalError;
    }
}

// Stores `line` and `column` exactly as given, so the caller must already have made both count
// from 1.
Value makeError(int64_t code, const std::string& message, int64_t line, int64_t column) {
    Value info = Value::mutableDictionary();
    info.set("NSLocalizedDescription", Value(message));
    info.set(NSXMLParserErrorMessageKey, Value(message));
    info.set(NSXMLParserErrorLineNumberKey, Value::integer(line));
    info.set(NSXMLParserErrorColumnKey, Value::integer(column));
    return Value::error(NSXMLParserErrorDomain, code, info.copy());
}

// A name in namespace mode, split into its parts.
struct ExpandedName {
    std::string local;
    Value uri;  // nil when in no namespace
    std::string qualified;
};

// Takes apart a name that expat built in namespace mode. With SEP as the separator, "urn:a SEP
// item SEP p" gives uri "urn:a", local "item" and qualified "p:item". "urn:a SEP item" has no
// prefix, so qualified is just "item". A name without a separator is in no namespace: uri stays
// nil and both strings are the name itself.
ExpandedName splitName(std::string_view name) {
    ExpandedName out;
    size_t first = name.find(kNamespaceSeparator);
    if (first == std::string_view::npos) {
        out.local = std::string(name);
        out.qualified = out.local;
        return out;
    }
    out.uri = Value(name.substr(0, first));
    std::string_view rest = name.substr(first + 1);
    size_t second = rest.find(kNamespaceSeparator);
    // When there is no second separator, `second` is npos and substr takes the rest of the name,
    // so both forms go through this line.
    out.local = std::string(rest.substr(0, second));
    out.qualified =
        second == std::string_view::npos ? out.local : std::string(rest.substr(second + 1)) + ":" + out.local;
    return out;
}

// The prefix an xmlns attribute declares ("" for the default namespace), or
// nothing when the attribute is no declaration.
bool declaredPrefix(std::string_view attribute, std::string& prefix) {
    if (attribute == "xmlns") {
        prefix.clear();
        return true;
    }
    // The size test demands at least one character after the colon: "xmlns:p" declares "p", while
    // "xmlns:" alone and a name such as "xmlnsfoo" are ordinary attributes.
    if (attribute.size() > 6 && attribute.substr(0, 6) == "xmlns:") {
        prefix = std::string(attribute.substr(6));
        return true;
    }
    return false;
}

}  // namespace

// The state of one parse(): the expat parser and what the handlers share.
struct NSXMLParser::Run {
    NSXMLParser& owner;
    // Null until create() succeeds. The error callback also runs when creation failed, which is
    // why lineNumber() and columnNumber() test it.
    XML_Parser xml = nullptr;
    // A strong reference taken once per parse, so the delegate outlives the run even if its owner
    // lets go, and a delegate set during a callback waits for the next parse(). When null, the
    // document is still parsed and errors are still recorded.
    std::shared_ptr<NSXMLParserDelegate> delegate;
    // Set once the delegate declines a CDATA section: from then on sections
    // are read as plain characters, joined with the text around them.
    bool cdataAsText = false;
    bool namespaces = false;
    bool reportPrefixes = false;
    bool parsing = false;  // inside XML_Parse, where XML_StopParser applies
    bool stopped = false;  // no more callbacks
    bool aborted = false;
    bool finished = false;  // the whole document was read
    // Holds at most one exception, because deliver() makes no further calls after the one that
    // threw.
    std::exception_ptr thrown;
    std::string text;
    bool inCDATA = false;
    std::string cdata;
    // Namespaces off: the prefixes each open element declared, for the end mappings.
    std::vector<std::vector<std::string>> openPrefixes;

    explicit Run(NSXMLParser& o) : owner(o) {}

    // Expat may still make a few callbacks after XML_StopParser, such as the end of an empty
    // element, so the handlers test `stopped` themselves. XML_FALSE makes the stop final rather
    // than a pause. Outside XML_Parse the flag alone is enough, since feed() refuses to start once
    // it is set.
    void stop() {
        stopped = true;
        if (parsing) XML_StopParser(xml, XML_FALSE);
    }

    // Runs one delegate call; an exception stops the parse and is rethrown
    // from parse() once the C parser is out of the way.
    template <class F>
    void deliver(F&& f) {
        // After a stop the call is silently dropped. parse() has to clear `stopped` before it can
        // report an abort through here.
        if (stopped || !delegate) return;
        try {
            f(*delegate);
        } catch (...) {
            // The exception is kept rather than let through because it would otherwise unwind
            // through expat's C frames.
            thrown = std::current_exception();
            stop();
        }
    }

    // Handlers that report some other event call this first, which keeps text in document order
    // relative to elements, comments and the rest. The buffer is emptied before the delegate runs,
    // and its content is gone even if deliver() drops the call.
    void flushText() {
        if (text.empty()) return;
        std::string piece;
        piece.swap(text);
        deliver([&](auto& d) { d.parserFoundCharacters(owner, piece); });
    }

    void appendText(const char* s, int len) {
        if (stopped || len <= 0) return;
        // A section being offered as a block is collected whole, whatever its length, because
        // parserFoundCDATA receives it in one piece. The flush size below applies to ordinary text
        // only.
        if (inCDATA && !cdataAsText) {
            cdata.append(s, static_cast<size_t>(len));
            return;
        }
        text.append(s, static_cast<size_t>(len));
        // The size is tested after the append, so a piece can exceed the limit: 65,000 bytes held
        // plus 1,000 new ones go out as a single call of 66,000.
        if (text.size() >= kTextFlushSize) flushText();
    }

    static Run& of(void* user) { return *static_cast<Run*>(user); }

    // --- expat handlers ---------------------------------------------------------------

    static void onStartElement(void* user, const XML_Char* name, const XML_Char** atts) {
        Run& r = of(user);
        if (r.stopped) return;
        r.flushText();
        Value attributes = Value::mutableDictionary();
        std::vector<std::string> prefixes;
        // Expat passes names and values alternately and ends the array with a null name, hence the
        // step of two.
        for (const XML_Char** a = atts; a && a[0]; a += 2) {
            if (r.namespaces) {
                attributes.set(Value(splitName(a[0]).qualified), Value(a[1]));
                continue;
            }
            attributes.set(Value(a[0]), Value(a[1]));
            std::string prefix;
            if (r.reportPrefixes && declaredPrefix(a[0], prefix)) {
                r.deliver([&](auto& d) { d.parserDidStartMappingPrefixToURI(r.owner, prefix, a[1]); });
                prefixes.push_back(std::move(prefix));
            }
        }
        // Pushed even when the element declared nothing: onEndElement pops one entry per element,
        // so skipping empty lists would hand an inner element the prefixes of an outer one.
        if (!r.namespaces && r.reportPrefixes) r.openPrefixes.push_back(std::move(prefixes));
        Value attrs = attributes.copy();
        if (r.namespaces) {
            ExpandedName n = splitName(name);
            r.deliver([&](auto& d) {
                d.parserDidStartElementNamespaceURIQualifiedNameAttributes(r.owner, n.local, n.uri, Value(n.qualified),
                                                                           attrs);
            });
        } else {
            r.deliver([&](auto& d) {
                d.parserDidStartElementNamespaceURIQualifiedNameAttributes(r.owner, name, Value(), Value(), attrs);
            });
        }
    }

    static void onEndElement(void* user, const XML_Char* name) {
        Run& r = of(user);
        if (r.stopped) return;
        r.flushText();
        {
            if (r.namespaces) {
                ExpandedName n = splitName(name);
                r.deliver([&](auto& d) {
                    d.parserDidEndElementNamespaceURIQualifiedName(r.owner, n.local, n.uri, Value(n.qualified));
                });
            } else {
                r.deliver(
                    [&](auto& d) { d.parserDidEndElementNamespaceURIQualifiedName(r.owner, name, Value(), Value()); });
            }
        }
        // Only the mode that scans attributes itself fills openPrefixes; in namespace mode expat
        // calls onEndNamespace instead.
        if (r.namespaces || !r.reportPrefixes || r.openPrefixes.empty()) return;
        std::vector<std::string> prefixes = std::move(r.openPrefixes.back());
        r.openPrefixes.pop_back();
        // Ends the mappings in reverse order of declaration. For xmlns="u" followed by
        // xmlns:p="v", the starts were "" then "p", so the ends are "p" then "".
        for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it)
            r.deliver([&](auto& d) { d.parserDidEndMappingPrefix(r.owner, *it); });
    }

    static void onStartNamespace(void* user, const XML_Char* prefix, const XML_Char* uri) {
        Run& r = of(user);
        if (r.stopped) return;
        r.flushText();
        // Expat passes a null prefix for the default namespace and a null uri when a declaration
        // removes one; both reach the delegate as "".
        std::string p = prefix ? prefix : "", u = uri ? uri : "";
        r.deliver([&](auto& d) { d.parserDidStartMappingPrefixToURI(r.owner, p, u); });
    }

    static void onEndNamespace(void* user, const XML_Char* prefix) {
        Run& r = of(user);
        if (r.stopped) return;
        r.flushText();
        std::string p = prefix ? prefix : "";
        r.deliver([&](auto& d) { d.parserDidEndMappingPrefix(r.owner, p); });
    }

    static void onCharacters(void* user, const XML_Char* s, int len) { of(user).appendText(s, len); }

    static void onStartCDATA(void* user) {
        Run& r = of(user);
        if (r.stopped) return;
        r.inCDATA = true;
        if (r.cdataAsText) return;
        // Text before the section must go out now, ahead of the block. Once sections are read as
        // plain characters the return above skips this, so that text and section content stay in
        // one buffer.
        r.flushText();
        r.cdata.clear();
    }

    static void onEndCDATA(void* user) {
        Run& r = of(user);
        r.inCDATA = false;
        if (r.stopped || r.cdataAsText) return;
        Value block = Value::data(r.cdata.data(), r.cdata.size());
        // Starts as true so that a missing delegate or one that throws is not mistaken for one
        // that declined; only an actual "not implemented" answer changes the mode.
        bool taken = true;
        r.deliver([&](auto& d) { taken = d.parserFoundCDATA(r.owner, block).isImplemented(); });
        if (!taken) {
            r.cdataAsText = true;
            // The declined bytes are not lost: they start the next run of characters, since
            // onStartCDATA left `text` empty.
            r.text.append(r.cdata);
        }
        r.cdata.clear();
    }

    static void onComment(void* user, const XML_Char* comment) {
        Run& r = of(user);
        if (r.stopped) return;
        r.flushText();
        r.deliver([&](auto& d) { d.parserFoundComment(r.owner, comment); });
    }

    static void onInstruction(void* user, const XML_Char* target, const XML_Char* data) {
        Run& r = of(user);
        if (r.stopped) return;
        r.flushText();
        r.deliver(
            [&](auto& d) { d.parserFoundProcessingInstructionWithTargetData(r.owner, target, data ? data : ""); });
    }

    static void onEntityDeclaration(void* user, const XML_Char* name, int isParameter, const XML_Char* value,
                                    int valueLength, const XML_Char*, const XML_Char* systemId,
                                    const XML_Char* publicId, const XML_Char* notation) {
        Run& r = of(user);
        // Parameter entities are used only within the DTD, so they are not reported.
        if (r.stopped || isParameter) return;
        r.flushText();
        if (value) {
            // Expat does not end the value with a null character, so the length has to be used. An
            // entity with an empty value still has a non-null pointer and counts as internal.
            std::string v(value, static_cast<size_t>(std::max(valueLength, 0)));
            // A non-null value marks an internal entity. Otherwise a notation marks an unparsed
            // one, which is not reported, and what remains is an external entity.
            r.deliver([&](auto& d) { d.parserFoundInternalEntityDeclarationWithNameValue(r.owner, name, v); });
        } else if (!notation) {
            Value pub = publicId ? Value(publicId) : Value();
            Value sys = systemId ? Value(systemId) : Value();
            r.deliver([&](auto& d) {
                d.parserFoundExternalEntityDeclarationWithNamePublicIDSystemID(r.owner, name, pub, sys);
            });
        }
    }

    // External entities are never loaded: the reference is taken as handled
    // and nothing is inserted.
    static int onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        // Expat reads a zero return as failure and would end the parse with
        // XML_ERROR_EXTERNAL_ENTITY_HANDLING.
        return XML_STATUS_OK;
    }

    // Sets everything up before the first byte is fed; false means expat could not allocate its
    // parser. The null encoding leaves it to the document to tell its own.
    bool create() {
        xml = namespaces ? XML_ParserCreateNS(nullptr, kNamespaceSeparator) : XML_ParserCreate(nullptr);
        if (!xml) return false;
        // Handlers get this pointer back and of() casts it to a Run, so the Run must stay at one
        // address for as long as the parser exists.
        XML_SetUserData(xml, this);
        if (namespaces) {
            // Makes expat add the prefix as a third part of the name. Without it splitName would
            // give "item" as the qualified name of "p:item".
            XML_SetReturnNSTriplet(xml, XML_TRUE);
            if (reportPrefixes) XML_SetNamespaceDeclHandler(xml, onStartNamespace, onEndNamespace);
        }
        XML_SetElementHandler(xml, onStartElement, onEndElement);
        XML_SetCharacterDataHandler(xml, onCharacters);
        XML_SetCdataSectionHandler(xml, onStartCDATA, onEndCDATA);
        XML_SetCommentHandler(xml, onComment);
        XML_SetProcessingInstructionHandler(xml, onInstruction);
        XML_SetEntityDeclHandler(xml, onEntityDeclaration);
        XML_SetParamEntityParsing(xml, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetExternalEntityRefHandler(xml, onExternalEntity);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(xml, kAmplificationThreshold);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(xml, kMaxAmplification);
        return true;
    }

    // One piece of the document; false once parsing cannot go on.
    bool feed(const char* bytes, size_t length, bool last) {
        // Covers an abort made in parserDidStartDocument, before expat has seen any input.
        if (stopped) return false;
        parsing = true;
        XML_Status status = XML_Parse(xml, bytes, static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
        parsing = false;
        // Both tests count: expat reports malformed input through the status, and `stopped` tells
        // of an abort or exception raised in a callback.
        return status == XML_STATUS_OK && !stopped;
    }

    // Runs on each way out of parse(), rethrown exceptions included, so expat's memory is released
    // in all cases.
    ~Run() {
        if (xml) XML_ParserFree(xml);
    }
};

NSXMLParser::NSXMLParser() = default;
NSXMLParser::~NSXMLParser() = default;

std::shared_ptr<NSXMLParser> NSXMLParser::parserWithData(const Value& data) {
    auto parser = make<NSXMLParser>();
    if (!parser->initWithData(data)) return nullptr;
    return parser;
}

bool NSXMLParser::initWithData(const Value& data) {
    if (!data.isData()) return false;
    // Mutable data is copied so that later changes by its holder cannot alter the source, which
    // each parse() reads again from the start.
    data_ = data.isMutable() ? data.copy() : data;
    fromFile_ = false;
    filePath_.clear();
    return true;
}

bool NSXMLParser::initWithContentsOfURL(const Value& url) {
    // The type is tested first, so isFileURL is asked only about a URL. The file is not opened
    // here; one that is missing shows up as an error from parse().
    if (!url.isURL() || !NSURL::isFileURL(url)) return false;
    filePath_ = NSURL::path(url);
    fromFile_ = true;
    data_ = Value();
    return true;
}

// Feeds the whole source to the run; false (with `failure` set when the
// file could not be read) once parsing cannot go on.
bool NSXMLParser::feedSource(Run& run, bool& emptyInput, std::string& failure) {
    if (!fromFile_) {
        const Bytes& bytes = data_.bytes();
        emptyInput = blank(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), true);
        size_t offset = 0;
        // A source of 100,000 bytes is fed as 65,536 and then 34,464 with `last` set. An empty
        // source still makes one call, of length 0, so that expat can report that there is no
        // document.
        for (;;) {
            size_t n = std::min(kChunk, bytes.size() - offset);
            bool last = offset + n == bytes.size();
            if (!run.feed(reinterpret_cast<const char*>(bytes.data()) + offset, n, last)) return false;
            offset += n;
            if (last) return true;
        }
    }
    std::FILE* file = std::fopen(filePath_.c_str(), "rb");
    if (!file) {
        failure = "cannot read the document file";
        return false;
    }
    std::vector<char> buffer(kChunk);
    bool ok = true;
    for (bool last = false, atStart = true; ok && !last; atStart = false) {
        size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        // A short read marks the end. A file of exactly 131,072 bytes therefore takes three reads,
        // the third one feeding 0 bytes with `last` set.
        last = n < buffer.size();
        // Once a piece with content is seen the flag stays false, so the file counts as empty only
        // if all its pieces are blank.
        if (emptyInput) emptyInput = blank(std::string_view(buffer.data(), n), atStart);
        // A read error also gives a short count. It is caught before feed(), or expat would take
        // the truncated data for the complete document.
        if (last && std::ferror(file)) {
            failure = "cannot read the document file";
            ok = false;
        } else {
            ok = run.feed(buffer.data(), n, last);
        }
    }
    // Reached after a delegate exception as well, because deliver() holds it back and feed()
    // simply returns false.
    std::fclose(file);
    return ok;
}

bool NSXMLParser::parse() {
    // A non-null run_ means the call came from one of this parser's own callbacks; the outer parse
    // and its state are left untouched.
    if (run_) return false;
    // A delegate may drop the last outside reference to its parser mid-parse.
    std::shared_ptr<NSObject> keepAlive = weak_from_this().lock();
    Run run(*this);
    run.delegate = delegate_.lock();
    // Both settings are copied, so they cannot change between the start and the end of an element,
    // which the balance of openPrefixes relies on.
    run.namespaces = processNamespaces_;
    run.reportPrefixes = reportPrefixes_;
    error_ = Value();
    run_ = &run;

    std::string failure;
    int64_t code = 0;
    if (!run.create()) {
        code = NSXMLParserOutOfMemoryError;
        failure = "out of memory";
    } else {
        run.deliver([&](auto& d) { d.parserDidStartDocument(*this); });
        bool emptyInput = true;
        bool ok = feedSource(run, emptyInput, failure);
        // Text read before the end or a document error still counts; the
        // delegate may abort there, and then that is what ended the parse.
        if (!run.aborted && !run.thrown) run.flushText();
        // An abort is tested first because it also makes feedSource fail, and expat's own error
        // would hide the reason. A read failure comes next, since expat knows nothing of it. Only
        // then is expat asked for its error code.
        if (run.aborted) {
            code = NSXMLParserDelegateAbortedParseError;
            failure = "parsing aborted by the delegate";
        } else if (!failure.empty()) {
            code = NSXMLParserInternalError;
        } else if (!ok && !run.thrown) {
            XML_Error e = XML_GetErrorCode(run.xml);
            code = codeForExpatError(e, emptyInput);
            const XML_LChar* text = XML_ErrorString(e);
            failure = text ? text : "malformed document";
        }
        // Saved while the expat parser still exists, for the error built below and for queries
        // after parse(). Expat counts lines from 1 but columns from 0, hence the added one.
        line_ = static_cast<int64_t>(XML_GetCurrentLineNumber(run.xml));
        column_ = static_cast<int64_t>(XML_GetCurrentColumnNumber(run.xml)) + 1;
    }

    if (run.thrown) {
        // Cleared before leaving, as run_ points into this stack frame and a later parse() would
        // otherwise take itself for a nested call.
        run_ = nullptr;
        std::rethrow_exception(run.thrown);
    }
    if (code == 0) {
        // Set before the callback so that abortParsing() called from parserDidEndDocument has no
        // effect and the result stays true.
        run.finished = true;
        run.deliver([&](auto& d) { d.parserDidEndDocument(*this); });
    } else {
        // An abort left this set, and deliver() would then drop the error callback.
        run.stopped = false;
        // Stored before the callback, so a delegate that asks for parserError() there already gets
        // this error.
        error_ = makeError(code, failure, line_, column_);
        run.deliver([&](auto& d) { d.parserParseErrorOccurred(*this, error_); });
    }
    run_ = nullptr;
    // Only the final callback can have thrown here; earlier exceptions were rethrown above.
    if (run.thrown) std::rethrow_exception(run.thrown);
    return code == 0;
}

void NSXMLParser::abortParsing() {
    // A repeated abort and one made outside a parse both end here, before run_ is used further.
    if (!run_ || run_->aborted || run_->finished) return;
    run_->aborted = true;
    run_->stop();
}

// During a parse the position comes live from expat; otherwise it is the one saved by the last
// parse(), or 0 if there was none.
int64_t NSXMLParser::lineNumber() const {
    if (run_ && run_->xml) return static_cast<int64_t>(XML_GetCurrentLineNumber(run_->xml));
    return line_;
}

int64_t NSXMLParser::columnNumber() const {
    if (run_ && run_->xml) return static_cast<int64_t>(XML_GetCurrentColumnNumber(run_->xml)) + 1;
    return column_;
}
