// Fuzz target for the XML parser: any bytes must parse or fail with one
// error, never crash. Every input is read with namespaces off and on (with
// prefix reporting); the last byte picks whether CDATA goes to its own
// callback and after how many events the delegate aborts. Checked: elements
// and prefix mappings nest, success and failure end as promised, a second
// parse repeats the first, and entity expansion stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSXMLParser.h"

namespace {

// Names the broken promise before stopping, so a crash report says which.
void checkAt(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "xml_parser_fuzz: check failed at line %d\n", line);
    std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

class Checker : public NSObject, public NSXMLParserDelegate {
public:
    bool answerCDATA = true;
    size_t abortAfter = 0;  // 0: never
    size_t events = 0;
    long depth = 0;
    long mappings = 0;
    size_t textBytes = 0;
    int starts = 0, ends = 0, errors = 0;
    bool aborted = false;
    bool afterError = false;
    Value error;

    // At the document's end there is nothing left to abort.
    void event(NSXMLParser& p, bool atEnd = false) {
        check(!afterError && !aborted);
        ++events;
        if (abortAfter && events == abortAfter) {
            aborted = !atEnd;
            p.abortParsing();
        }
    }
    void parserDidStartDocument(NSXMLParser& p) override {
        ++starts;
        event(p);
    }
    void parserDidEndDocument(NSXMLParser& p) override {
        ++ends;
        event(p, true);
    }
    void parserDidStartElementNamespaceURIQualifiedNameAttributes(NSXMLParser& p, const std::string&, const Value&,
                                                                  const Value&, const Value& attributes) override {
        check(attributes.isDictionary());
        for (const auto& [k, v] : attributes.entries()) textBytes += k.str().size() + v.str().size();
        ++depth;
        event(p);
    }
    void parserDidEndElementNamespaceURIQualifiedName(NSXMLParser& p, const std::string&, const Value&,
                                                      const Value&) override {
        check(--depth >= 0);
        event(p);
    }
    void parserDidStartMappingPrefixToURI(NSXMLParser& p, const std::string&, const std::string&) override {
        ++mappings;
        event(p);
    }
    void parserDidEndMappingPrefix(NSXMLParser& p, const std::string&) override {
        check(--mappings >= 0);
        event(p);
    }
    void parserFoundCharacters(NSXMLParser& p, const std::string& s) override {
        check(!s.empty());
        textBytes += s.size();
        event(p);
    }
    rt::Optional<void> parserFoundCDATA(NSXMLParser& p, const Value& block) override {
        if (!answerCDATA) return NSXMLParserDelegate::parserFoundCDATA(p, block);
        check(block.isData());
        textBytes += block.bytes().size();
        event(p);
        return rt::implemented;
    }
    void parserFoundComment(NSXMLParser& p, const std::string&) override { event(p); }
    void parserFoundProcessingInstructionWithTargetData(NSXMLParser& p, const std::string&,
                                                        const std::string&) override {
        event(p);
    }
    void parserParseErrorOccurred(NSXMLParser&, const Value& e) override {
        ++errors;
        afterError = true;
        error = e;
    }
};

struct Outcome {
    bool ok;
    size_t events;
    int64_t code;
};

Outcome run(const Value& data, bool namespaces, bool answerCDATA, size_t abortAfter) {
    auto parser = NSXMLParser::parserWithData(data);
    check(parser != nullptr);
    auto c = make<Checker>();
    c->answerCDATA = answerCDATA;
    c->abortAfter = abortAfter;
    parser->setDelegate(c);
    parser->setShouldProcessNamespaces(namespaces);
    parser->setShouldReportNamespacePrefixes(namespaces);
    bool ok = parser->parse();
    check(c->starts == 1);
    Value error = parser->parserError();
    if (ok) {
        check(error.isNil() && c->errors == 0 && c->ends == 1 && c->depth == 0 && c->mappings == 0);
        check(!c->aborted);
    } else {
        check(error.isError() && error.domain() == NSXMLParserErrorDomain);
        check(c->errors == 1 && c->ends == 0 && error.isEqual(c->error));
        check((error.code() == NSXMLParserDelegateAbortedParseError) == c->aborted);
    }
    // Expansion is bounded by the document's size (with a fixed allowance).
    check(c->textBytes <= (2u << 20) + 101 * data.bytes().size());
    return {ok, c->events, error.isNil() ? 0 : error.code()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Value data = Value::data(bytes, size);
    uint8_t flags = size ? bytes[size - 1] : 0;
    bool answerCDATA = flags & 1;
    size_t abortAfter = (flags >> 1) & 0x1F;
    for (bool namespaces : {false, true}) {
        Outcome first = run(data, namespaces, answerCDATA, abortAfter);
        Outcome again = run(data, namespaces, answerCDATA, abortAfter);
        check(first.ok == again.ok && first.events == again.events && first.code == again.code);
    }
    return 0;
}
