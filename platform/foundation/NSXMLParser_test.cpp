#include "platform/foundation/NSXMLParser.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/NSURL.h"

namespace NSXMLParser_test {

namespace {

const std::set<std::string> kAllCallbacks = {
    "parserDidStartDocument:",
    "parserDidEndDocument:",
    "parser:didStartElement:namespaceURI:qualifiedName:attributes:",
    "parser:didEndElement:namespaceURI:qualifiedName:",
    "parser:didStartMappingPrefix:toURI:",
    "parser:didEndMappingPrefix:",
    "parser:foundCharacters:",
    "parser:foundCDATA:",
    "parser:foundComment:",
    "parser:foundProcessingInstructionWithTarget:data:",
    "parser:foundInternalEntityDeclarationWithName:value:",
    "parser:foundExternalEntityDeclarationWithName:publicID:systemID:",
    "parser:parseErrorOccurred:",
};

std::string text(const Value& v) { return v.isNil() ? "nil" : v.str(); }

std::string attributesText(const Value& attributes) {
    std::string out;
    for (const auto& [k, v] : attributes.entries()) out += " " + k.str() + "=" + v.str();
    return out;
}

// Writes each callback it is told to take as one line of text; the others
// fall to the protocol's base bodies, as a delegate that leaves them out.
class Recorder : public NSObject, public NSXMLParserDelegate {
public:
    std::set<std::string> answer = kAllCallbacks;
    std::vector<std::string> events;
    std::string characters;  // every foundCharacters text, joined
    Value error;
    std::string abortAt;  // element name whose start aborts the parse
    bool abortOnText = false;

    bool takes(const char* selector) const { return answer.count(selector) > 0; }
    void parserDidStartDocument(NSXMLParser&) override {
        if (takes("parserDidStartDocument:")) events.push_back("begin");
    }
    void parserDidEndDocument(NSXMLParser&) override {
        if (takes("parserDidEndDocument:")) events.push_back("end");
    }
    void parserDidStartElementNamespaceURIQualifiedNameAttributes(NSXMLParser& p, const std::string& name,
                                                                  const Value& uri, const Value& qName,
                                                                  const Value& attributes) override {
        if (!takes("parser:didStartElement:namespaceURI:qualifiedName:attributes:")) return;
        EXPECT_TRUE(attributes.isDictionary());
        EXPECT_FALSE(attributes.isMutable());
        events.push_back("<" + name + " ns=" + text(uri) + " q=" + text(qName) + attributesText(attributes) + ">");
        if (name == abortAt) p.abortParsing();
    }
    void parserDidEndElementNamespaceURIQualifiedName(NSXMLParser&, const std::string& name, const Value& uri,
                                                      const Value& qName) override {
        if (!takes("parser:didEndElement:namespaceURI:qualifiedName:")) return;
        events.push_back("</" + name + " ns=" + text(uri) + " q=" + text(qName) + ">");
    }
    void parserDidStartMappingPrefixToURI(NSXMLParser&, const std::string& prefix, const std::string& uri) override {
        if (!takes("parser:didStartMappingPrefix:toURI:")) return;
        events.push_back("map " + prefix + "=" + uri);
    }
    void parserDidEndMappingPrefix(NSXMLParser&, const std::string& prefix) override {
        if (!takes("parser:didEndMappingPrefix:")) return;
        events.push_back("unmap " + prefix);
    }
    void parserFoundCharacters(NSXMLParser& p, const std::string& s) override {
        if (!takes("parser:foundCharacters:")) return;
        events.push_back("chars:" + s);
        characters += s;
        if (abortOnText) p.abortParsing();
    }
    rt::Optional<void> parserFoundCDATA(NSXMLParser& p, const Value& block) override {
        if (!takes("parser:foundCDATA:")) return NSXMLParserDelegate::parserFoundCDATA(p, block);
        EXPECT_TRUE(block.isData());
        events.push_back("cdata:" + std::string(block.bytes().begin(), block.bytes().end()));
        return rt::implemented;
    }
    void parserFoundComment(NSXMLParser&, const std::string& c) override {
        if (takes("parser:foundComment:")) events.push_back("comment:" + c);
    }
    void parserFoundProcessingInstructionWithTargetData(NSXMLParser&, const std::string& target,
                                                        const std::string& data) override {
        if (!takes("parser:foundProcessingInstructionWithTarget:data:")) return;
        events.push_back("pi:" + target + "|" + data);
    }
    void parserFoundInternalEntityDeclarationWithNameValue(NSXMLParser&, const std::string& name,
                                                           const std::string& value) override {
        if (!takes("parser:foundInternalEntityDeclarationWithName:value:")) return;
        events.push_back("entity " + name + "=" + value);
    }
    void parserFoundExternalEntityDeclarationWithNamePublicIDSystemID(NSXMLParser&, const std::string& name,
                                                                      const Value& pub, const Value& sys) override {
        if (!takes("parser:foundExternalEntityDeclarationWithName:publicID:systemID:")) return;
        events.push_back("external " + name + " " + text(pub) + " " + text(sys));
    }
    void parserParseErrorOccurred(NSXMLParser&, const Value& e) override {
        if (!takes("parser:parseErrorOccurred:")) return;
        events.push_back("error " + std::to_string(e.code()));
        error = e;
    }
};

Value bytes(const std::string& s) { return Value::data(s.data(), s.size()); }

struct Parsed {
    bool ok;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<NSXMLParser> parser;
};

Parsed parse(const std::string& document, bool namespaces = false, bool prefixes = false,
             std::set<std::string> answer = kAllCallbacks) {
    auto parser = NSXMLParser::parserWithData(bytes(document));
    auto recorder = make<Recorder>();
    recorder->answer = std::move(answer);
    parser->setDelegate(recorder);
    parser->setShouldProcessNamespaces(namespaces);
    parser->setShouldReportNamespacePrefixes(prefixes);
    bool ok = parser->parse();
    return {ok, recorder, parser};
}

using Events = std::vector<std::string>;

TEST(NSXMLParser, EventsInDocumentOrder) {
    struct Case {
        const char* name;
        std::string document;
        bool namespaces, prefixes;
        Events events;
    } cases[] = {
        {"elements, attributes in order, text joined around children",
         "<a y=\"2\" x=\"1\">hi<b/>there</a>",
         false,
         false,
         {"begin", "<a ns=nil q=nil y=2 x=1>", "chars:hi", "<b ns=nil q=nil>", "</b ns=nil q=nil>", "chars:there",
          "</a ns=nil q=nil>", "end"}},
        {"entity and character references expanded into one text",
         "<a>x &amp; y &#65;&#x42;\n&lt;z&gt;</a>",
         false,
         false,
         {"begin", "<a ns=nil q=nil>", "chars:x & y AB\n<z>", "</a ns=nil q=nil>", "end"}},
        {"attribute values expanded and normalised",
         "<a v=\"1&lt;2\tx&#10;\"/>",
         false,
         false,
         {"begin", "<a ns=nil q=nil v=1<2 x\n>", "</a ns=nil q=nil>", "end"}},
        {"CDATA as its own block between texts",
         "<a>pre<![CDATA[<raw>&amp;]]>post</a>",
         false,
         false,
         {"begin", "<a ns=nil q=nil>", "chars:pre", "cdata:<raw>&amp;", "chars:post", "</a ns=nil q=nil>", "end"}},
        {"declaration is no event; instruction and comment are",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?style href=\"s.css\"?><a><!-- note --><?go?></a>",
         false,
         false,
         {"begin", "pi:style|href=\"s.css\"", "<a ns=nil q=nil>", "comment: note ", "pi:go|", "</a ns=nil q=nil>",
          "end"}},
        {"internal entity declared and used",
         "<!DOCTYPE a [<!ENTITY who \"wor&#108;d\">]><a>hello &who;!</a>",
         false,
         false,
         {"begin", "entity who=world", "<a ns=nil q=nil>", "chars:hello world!", "</a ns=nil q=nil>", "end"}},
        {"namespaces off: names as written, xmlns kept",
         "<p:root xmlns:p=\"urn:p\" p:k=\"v\"><p:item/></p:root>",
         false,
         false,
         {"begin", "<p:root ns=nil q=nil xmlns:p=urn:p p:k=v>", "<p:item ns=nil q=nil>", "</p:item ns=nil q=nil>",
          "</p:root ns=nil q=nil>", "end"}},
        {"namespaces off: an undeclared prefix is just a name",
         "<u:x/>",
         false,
         false,
         {"begin", "<u:x ns=nil q=nil>", "</u:x ns=nil q=nil>", "end"}},
        {"namespaces on: local name, URI, qualified name; no xmlns attributes",
         "<p:root xmlns:p=\"urn:p\" p:k=\"v\" plain=\"w\"><p:item/></p:root>",
         true,
         false,
         {"begin", "<root ns=urn:p q=p:root p:k=v plain=w>", "<item ns=urn:p q=p:item>", "</item ns=urn:p q=p:item>",
          "</root ns=urn:p q=p:root>", "end"}},
        {"namespaces on: default namespace, then none",
         "<r xmlns=\"urn:d\"><c xmlns=\"\"/></r>",
         true,
         false,
         {"begin", "<r ns=urn:d q=r>", "<c ns=nil q=c>", "</c ns=nil q=c>", "</r ns=urn:d q=r>", "end"}},
        {"namespaces on: prefix mappings around the declaring element",
         "<p:root xmlns:p=\"urn:p\" xmlns=\"urn:d\"><x/></p:root>",
         true,
         true,
         {"begin", "map p=urn:p", "map =urn:d", "<root ns=urn:p q=p:root>", "<x ns=urn:d q=x>", "</x ns=urn:d q=x>",
          "</root ns=urn:p q=p:root>", "unmap ", "unmap p", "end"}},
        {"namespaces off: prefix mappings from the xmlns attributes",
         "<p:root xmlns:p=\"urn:p\"><q xmlns=\"urn:d\"/></p:root>",
         false,
         true,
         {"begin", "map p=urn:p", "<p:root ns=nil q=nil xmlns:p=urn:p>", "map =urn:d", "<q ns=nil q=nil xmlns=urn:d>",
          "</q ns=nil q=nil>", "unmap ", "</p:root ns=nil q=nil>", "unmap p", "end"}},
        {"UTF-16 document",
         std::string("\xff\xfe<\0a\0>\0\xe9\0<\0/\0a\0>\0", 18),
         false,
         false,
         {"begin", "<a ns=nil q=nil>", "chars:\xc3\xa9", "</a ns=nil q=nil>", "end"}},
    };
    for (const auto& c : cases) {
        auto r = parse(c.document, c.namespaces, c.prefixes);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.recorder->error.description();
        EXPECT_EQ(r.recorder->events, c.events) << c.name;
        EXPECT_TRUE(r.parser->parserError().isNil()) << c.name;
    }
}

TEST(NSXMLParser, CallbacksTheDelegateLeavesOutFallToTheBase) {
    // Without foundCDATA the sections are ordinary text: the text before the
    // first one has been handed over by the time the delegate declines it.
    auto noCDATA = kAllCallbacks;
    noCDATA.erase("parser:foundCDATA:");
    auto r = parse("<a>pre<![CDATA[<raw>]]>mid<![CDATA[&more]]>post</a>", false, false, noCDATA);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.recorder->events, (Events{"begin", "<a ns=nil q=nil>", "chars:pre", "chars:<raw>mid&morepost",
                                          "</a ns=nil q=nil>", "end"}));

    auto r2 = parse("<a>t<!--c--><b/></a>", false, false,
                    {"parser:didEndElement:namespaceURI:qualifiedName:", "parserDidEndDocument:"});
    EXPECT_TRUE(r2.ok);
    EXPECT_EQ(r2.recorder->events, (Events{"</b ns=nil q=nil>", "</a ns=nil q=nil>", "end"}));

    // Prefix mappings are reported only when asked for.
    auto r3 = parse("<p:a xmlns:p=\"urn:p\"/>", true, false);
    EXPECT_EQ(r3.recorder->events, (Events{"begin", "<a ns=urn:p q=p:a>", "</a ns=urn:p q=p:a>", "end"}));
}

// A delegate that is no runtime object hears every callback.
class PlainDelegate : public NSXMLParserDelegate {
public:
    std::vector<std::string> names;
    void parserDidStartElementNamespaceURIQualifiedNameAttributes(NSXMLParser&, const std::string& name, const Value&,
                                                                  const Value&, const Value&) override {
        names.push_back(name);
    }
    void parserFoundCharacters(NSXMLParser&, const std::string& s) override { names.push_back("#" + s); }
};

TEST(NSXMLParser, PlainDelegateAndWeakDelegate) {
    auto parser = NSXMLParser::parserWithData(bytes("<a>1<b>2</b></a>"));
    auto plain = std::make_shared<PlainDelegate>();
    parser->setDelegate(plain);
    EXPECT_TRUE(parser->parse());
    EXPECT_EQ(plain->names, (std::vector<std::string>{"a", "#1", "b", "#2"}));

    // The parser does not keep its delegate alive; without one it still parses.
    plain.reset();
    EXPECT_EQ(parser->delegate(), nullptr);
    EXPECT_TRUE(parser->parse());
    auto broken = NSXMLParser::parserWithData(bytes("<a>"));
    EXPECT_FALSE(broken->parse());
    EXPECT_EQ(broken->parserError().code(), NSXMLParserPrematureDocumentEndError);
}

TEST(NSXMLParser, ParsingAgainStartsOver) {
    auto r = parse("<a>x</a>");
    Events first = r.recorder->events;
    r.recorder->events.clear();
    EXPECT_TRUE(r.parser->parse());
    EXPECT_EQ(r.recorder->events, first);
}

TEST(NSXMLParser, OnlyDataAndFileURLsMakeAParser) {
    EXPECT_EQ(NSXMLParser::parserWithData(Value("<a/>")), nullptr);
    EXPECT_EQ(NSXMLParser::parserWithData(Value()), nullptr);
    auto p = make<NSXMLParser>();
    EXPECT_FALSE(p->initWithContentsOfURL(Value::url("http://127.0.0.1:1/doc.xml")));
    EXPECT_FALSE(p->initWithContentsOfURL(Value("/tmp/doc.xml")));
    // A source that is still being changed is read as it was when given.
    Value data = Value::data(Bytes{'<', 'a', '/', '>'}, true);
    auto q = NSXMLParser::parserWithData(data);
    data.mutableBytes()->assign({'<', 'a', '>'});
    EXPECT_TRUE(q->parse());
}

TEST(NSXMLParser, MalformedDocumentsReportOneErrorAndFail) {
    struct Case {
        std::string document;
        int64_t code;
        bool namespaces = false;
    } cases[] = {
        {"", NSXMLParserEmptyDocumentError},
        {"\xEF\xBB\xBF", NSXMLParserEmptyDocumentError},
        {" \r\n\t", NSXMLParserEmptyDocumentError},
        {"\xEF\xBB\xBF\n\n", NSXMLParserEmptyDocumentError},
        {"\xFF\xFE", NSXMLParserEmptyDocumentError},
        {"\xEF\xBB\xBF <!-- -->", NSXMLParserPrematureDocumentEndError},
        {"<?xml version=\"1.0\"?>", NSXMLParserPrematureDocumentEndError},
        {"<a>", NSXMLParserPrematureDocumentEndError},
        {"<a><b></a>", NSXMLParserTagNameMismatchError},
        {"<a x=\"1\" x=\"2\"/>", NSXMLParserAttributeRedefinedError},
        {"<a/><b/>", NSXMLParserExtraContentError},
        {"<a>&nope;</a>", NSXMLParserUndeclaredEntityError},
        {"<a>&#0;</a>", NSXMLParserInvalidCharacterRefError},
        {"<a>\xff\xfe</a>", NSXMLParserInvalidCharacterError},
        {"<a><![CDATA[x</a>", NSXMLParserCDATANotFinishedError},
        {"<a><?xml version=\"1.0\"?></a>", NSXMLParserMisplacedXMLDeclarationError},
        {"<?xml version=\"1.0\" encoding=\"x-unknown\"?><a/>", NSXMLParserUnknownEncodingError},
        {"<u:x/>", NSXMLParserNamespaceDeclarationError, true},
        {"<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>", NSXMLParserEntityRefLoopError},
        {"just text", NSXMLParserNotWellBalancedError},
    };
    for (const auto& c : cases) {
        auto r = parse(c.document, c.namespaces);
        EXPECT_FALSE(r.ok) << c.document;
        const Events& e = r.recorder->events;
        ASSERT_FALSE(e.empty()) << c.document;
        EXPECT_EQ(e.back(), "error " + std::to_string(c.code)) << c.document;
        EXPECT_EQ(std::count_if(e.begin(), e.end(), [](auto& s) { return s.rfind("error", 0) == 0; }), 1);
        EXPECT_EQ(std::count(e.begin(), e.end(), "end"), 0) << c.document;
        Value error = r.parser->parserError();
        EXPECT_EQ(error.domain(), NSXMLParserErrorDomain);
        EXPECT_EQ(error.code(), c.code) << c.document;
        EXPECT_TRUE(error.isEqual(r.recorder->error));
        EXPECT_FALSE(error.userInfo()[NSXMLParserErrorMessageKey].str().empty());
    }
}

TEST(NSXMLParser, ErrorCarriesItsPositionAndTextBeforeItIsDelivered) {
    auto r = parse("<a>one\n  <b>two</c>\n</a>");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.recorder->events,
              (Events{"begin", "<a ns=nil q=nil>", "chars:one\n  ", "<b ns=nil q=nil>", "chars:two", "error 76"}));
    Value info = r.parser->parserError().userInfo();
    EXPECT_EQ(info[NSXMLParserErrorLineNumberKey].integerValue(), 2);
    EXPECT_EQ(info[NSXMLParserErrorColumnKey].integerValue(), 11);
    EXPECT_EQ(r.parser->lineNumber(), 2);
    EXPECT_EQ(r.parser->columnNumber(), 11);
}

// Records the parser's position at each element start.
class PositionRecorder : public NSXMLParserDelegate {
public:
    std::vector<std::pair<int64_t, int64_t>> positions;
    void parserDidStartElementNamespaceURIQualifiedNameAttributes(NSXMLParser& p, const std::string&, const Value&,
                                                                  const Value&, const Value&) override {
        positions.emplace_back(p.lineNumber(), p.columnNumber());
    }
};

TEST(NSXMLParser, PositionDuringCallbacks) {
    auto parser = NSXMLParser::parserWithData(bytes("<a>\n  <b/>\n<c/></a>"));
    auto d = std::make_shared<PositionRecorder>();
    parser->setDelegate(d);
    EXPECT_TRUE(parser->parse());
    EXPECT_EQ(d->positions, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {2, 3}, {3, 1}}));
}

TEST(NSXMLParser, AbortStopsAtOnceWithTheAbortError) {
    auto parser = NSXMLParser::parserWithData(bytes("<a>x<b>y</b><c/>tail</a>"));
    auto r = make<Recorder>();
    r->abortAt = "b";
    parser->setDelegate(r);
    EXPECT_FALSE(parser->parse());
    EXPECT_EQ(r->events, (Events{"begin", "<a ns=nil q=nil>", "chars:x", "<b ns=nil q=nil>", "error 512"}));
    EXPECT_EQ(parser->parserError().code(), NSXMLParserDelegateAbortedParseError);
    EXPECT_EQ(parser->parserError().domain(), NSXMLParserErrorDomain);

    // Aborting outside a parse changes nothing; the next parse runs in full.
    parser->abortParsing();
    r->abortAt.clear();
    r->events.clear();
    EXPECT_TRUE(parser->parse());
    EXPECT_EQ(r->events.back(), "end");
    EXPECT_TRUE(parser->parserError().isNil());

    // Text held back until a document error is still delivered first; an
    // abort there is what ended the parse.
    auto broken = NSXMLParser::parserWithData(bytes("<a>text</b>"));
    r->events.clear();
    r->abortOnText = true;
    broken->setDelegate(r);
    EXPECT_FALSE(broken->parse());
    EXPECT_EQ(r->events, (Events{"begin", "<a ns=nil q=nil>", "chars:text", "error 512"}));
}

class AbortAtStart : public NSXMLParserDelegate {
public:
    int elements = 0;
    Value error;
    bool atEnd = false;
    void parserDidStartDocument(NSXMLParser& p) override {
        if (!atEnd) p.abortParsing();
    }
    void parserDidEndDocument(NSXMLParser& p) override {
        if (atEnd) p.abortParsing();
    }
    void parserDidStartElementNamespaceURIQualifiedNameAttributes(NSXMLParser&, const std::string&, const Value&,
                                                                  const Value&, const Value&) override {
        ++elements;
    }
    void parserParseErrorOccurred(NSXMLParser&, const Value& e) override { error = e; }
};

TEST(NSXMLParser, AbortFromDocumentStartAndEnd) {
    auto parser = NSXMLParser::parserWithData(bytes("<a><b/></a>"));
    auto d = std::make_shared<AbortAtStart>();
    parser->setDelegate(d);
    EXPECT_FALSE(parser->parse());
    EXPECT_EQ(d->elements, 0);
    EXPECT_EQ(d->error.code(), NSXMLParserDelegateAbortedParseError);

    // At the document's end there is nothing left to stop.
    d->atEnd = true;
    d->error = Value();
    EXPECT_TRUE(parser->parse());
    EXPECT_EQ(d->elements, 2);
    EXPECT_TRUE(d->error.isNil());
    EXPECT_TRUE(parser->parserError().isNil());
}

class Reentrant : public NSXMLParserDelegate {
public:
    bool innerResult = true;
    std::shared_ptr<NSXMLParser> parser;
    bool throwAtElement = false;
    void parserDidStartElementNamespaceURIQualifiedNameAttributes(NSXMLParser& p, const std::string&, const Value&,
                                                                  const Value&, const Value&) override {
        if (throwAtElement) throw std::runtime_error("delegate failed");
        innerResult = p.parse();
        parser.reset();  // drops the last outside reference while parsing
    }
};

TEST(NSXMLParser, NestedParseIsRefusedAndDelegateExceptionsPassThrough) {
    auto d = std::make_shared<Reentrant>();
    d->parser = NSXMLParser::parserWithData(bytes("<a/>"));
    std::weak_ptr<NSXMLParser> weak = d->parser;
    auto held = d->parser;
    held->setDelegate(d);
    held.reset();
    EXPECT_TRUE(weak.lock()->parse());
    EXPECT_FALSE(d->innerResult);
    EXPECT_TRUE(weak.expired());

    auto parser = NSXMLParser::parserWithData(bytes("<a><b/></a>"));
    d->throwAtElement = true;
    parser->setDelegate(d);
    EXPECT_THROW(parser->parse(), std::runtime_error);
    d->throwAtElement = false;
    EXPECT_TRUE(parser->parse());
}

TEST(NSXMLParser, EntityBombsAreRefused) {
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lollollollollollollollollollol\">";
    for (int i = 1; i <= 9; ++i) {
        std::string prev = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&" + prev + ";";
        laughs += "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";
    // One large entity used many times: little nesting, much expansion.
    std::string wide = "<!DOCTYPE a [<!ENTITY big \"" + std::string(20000, 'x') + "\">]><a>";
    for (int i = 0; i < 5000; ++i) wide += "&big;";
    wide += "</a>";
    // Expansion inside attribute values is bounded as well.
    std::string attribute = "<!DOCTYPE a [<!ENTITY big \"" + std::string(20000, 'y') + "\">]><a v=\"";
    for (int i = 0; i < 5000; ++i) attribute += "&big;";
    attribute += "\"/>";
    for (const std::string* doc : {&laughs, &wide, &attribute}) {
        auto r = parse(*doc);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.parser->parserError().code(), NSXMLParserEntityRefLoopError);
        EXPECT_LT(r.recorder->characters.size(), 4u << 20);
    }
    // Modest use of entities is fine.
    std::string modest = "<!DOCTYPE a [<!ENTITY e \"" + std::string(100, 'z') + "\">]><a>";
    for (int i = 0; i < 100; ++i) modest += "&e;";
    modest += "</a>";
    auto r = parse(modest);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.recorder->characters, std::string(10000, 'z'));
}

class TempDir {
public:
    std::string path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "xmlparser-XXXXXX").string();
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (::mkdtemp(name.data())) path = name.data();
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string write(const std::string& name, const std::string& content) const {
        std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
};

TEST(NSXMLParser, ExternalEntitiesAreNeverRead) {
    TempDir dir;
    const std::string secret = "TOP-SECRET-7731";
    std::string secretFile = dir.write("secret.txt", secret);
    std::string dtd = dir.write("evil.dtd", "<!ENTITY leak \"" + secret + "\">");
    std::string paramDtd = dir.write("param.dtd", "<!ENTITY leak \"" + secret + "\">");
    std::string url = "file://" + secretFile;
    struct Case {
        std::string document;
        bool ok;
        int64_t code;
    } cases[] = {
        {"<!DOCTYPE a [<!ENTITY xxe SYSTEM \"" + url + "\">]><a>&xxe;</a>", true, 0},
        {"<!DOCTYPE a [<!ENTITY xxe SYSTEM \"" + secretFile + "\">]><a>[&xxe;]</a>", true, 0},
        {"<!DOCTYPE a [<!ENTITY xxe PUBLIC \"-//x\" \"" + url + "\">]><a>&xxe;</a>", true, 0},
        {"<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>&leak;</a>", true, 0},
        {"<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + paramDtd + "\"> %p;]><a>&leak;</a>", true, 0},
        {"<!DOCTYPE a [<!ENTITY xxe SYSTEM \"" + url + "\">]><a v=\"&xxe;\"/>", false,
         NSXMLParserEntityIsExternalError},
    };
    for (bool resolve : {false, true}) {
        for (const auto& c : cases) {
            auto parser = NSXMLParser::parserWithData(bytes(c.document));
            auto r = make<Recorder>();
            parser->setDelegate(r);
            parser->setShouldResolveExternalEntities(resolve);
            EXPECT_EQ(parser->parse(), c.ok) << c.document;
            EXPECT_EQ(parser->parserError().code(), c.code) << c.document;
            for (const auto& e : r->events) EXPECT_EQ(e.find(secret), std::string::npos) << e;
        }
    }
    // The declaration itself is reported, naming the file it would come from.
    auto r = parse(cases[0].document);
    EXPECT_EQ(r.recorder->events,
              (Events{"begin", "external xxe nil " + url, "<a ns=nil q=nil>", "</a ns=nil q=nil>", "end"}));
}

TEST(NSXMLParser, ReadsAFileURLInPieces) {
    TempDir dir;
    std::string body(200000, 'k');
    body[70000] = '\n';
    std::string file = dir.write("big.xml", "<?xml version=\"1.0\"?>\n<doc><t>" + body + "</t><u a=\"1\"/></doc>");
    auto parser = make<NSXMLParser>();
    ASSERT_TRUE(parser->initWithContentsOfURL(NSURL::fileURLWithPath(file)));
    auto r = make<Recorder>();
    parser->setDelegate(r);
    EXPECT_TRUE(parser->parse());
    EXPECT_EQ(r->characters, body);
    EXPECT_EQ(r->events.back(), "end");
    EXPECT_EQ(std::count(r->events.begin(), r->events.end(), "<u ns=nil q=nil a=1>"), 1);

    auto missing = make<NSXMLParser>();
    ASSERT_TRUE(missing->initWithContentsOfURL(NSURL::fileURLWithPath(dir.path + "/none.xml")));
    EXPECT_FALSE(missing->parse());
    EXPECT_EQ(missing->parserError().domain(), NSXMLParserErrorDomain);

    // Blank beyond the first piece is still an empty document; text there is not.
    for (const auto& [tail, code] :
         {std::pair{std::string(100000, ' '), NSXMLParserEmptyDocumentError},
          std::pair{std::string(100000, ' ') + "<a>", NSXMLParserPrematureDocumentEndError}}) {
        auto blank = make<NSXMLParser>();
        ASSERT_TRUE(
            blank->initWithContentsOfURL(NSURL::fileURLWithPath(dir.write("blank.xml", "\xEF\xBB\xBF" + tail))));
        EXPECT_FALSE(blank->parse());
        EXPECT_EQ(blank->parserError().code(), code) << tail.size();
    }
}

TEST(NSXMLParser, AnswersThroughTheRuntime) {
    auto parser = NSXMLParser::parserWithData(bytes("<a/>"));
    EXPECT_TRUE(parser->respondsToSelector("parse"));
    EXPECT_TRUE(parser->respondsToSelector("abortParsing"));
    EXPECT_TRUE(parser->performSelector("parse").boolValue());
    EXPECT_TRUE(Value(parser).isKindOfClass("NSXMLParser"));
}

}  // namespace

}  // namespace NSXMLParser_test
