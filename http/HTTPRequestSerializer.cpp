/*
 * Turns a method, a URL string and parameters into a mutable URL request, and builds the default
 * header values such requests start with. init fills the header table and makes the object observe
 * its own settings; the names of changed settings collect in a set, from which
 * requestWithMethodURLStringParametersError decides what to put on a request. It then calls the
 * virtual serialization step, which copies the request, adds the default headers and places the
 * encoded parameters in the URL or the body. After init the header table is reached through
 * readHeaders and writeHeaders, which lock it in one flavour. init has to run before a serializer
 * is used.
 */
#include "http/HTTPRequestSerializer.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <mutex>
#include <span>

#include "platform/device/DeviceProfile.h"
#include "platform/device/NSLocale.h"
#include "platform/device/UIDevice.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(CRHTTPRequestSerializer);
RT_REGISTER(SDPHTTPRequestSerializer);

namespace {
// Identifies the serializer's observation of its own settings.
int observationContextToken;
// Only the address counts; the int is never read. A notification registered with another context
// fails the comparison in observeValueForKeyPathOfObjectChangeContext and is ignored.
void* const kObservationContext = &observationContextToken;
}  // namespace

// The names serve as key paths for the observation in init and as keys in the if-chain of
// requestWithMethodURLStringParametersError. A name added here is observed at once, but reaches a
// request only when that chain has a branch for it.
const std::vector<std::string>& HTTPObservedRequestProperties() {
    static const NeverDestroyed<std::vector<std::string>> names(
        std::vector<std::string>{"allowsCellularAccess", "cachePolicy", "HTTPShouldHandleCookies",
                                 "HTTPShouldUsePipelining", "networkServiceType", "timeoutInterval"});
    return *names;
}

namespace http_detail {

// Lowers q by 0.1 per entry, in list order: {"fr", "en"} gives "fr;q=1, en;q=0.9". An empty list
// gives an empty string.
std::string acceptLanguageHeader(const std::vector<std::string>& languages) {
    std::string out;
    for (size_t i = 0; i < languages.size(); ++i) {
        // Single precision on purpose: the sixth entry must land on exactly 0.5.
        float q = static_cast<float>(i) * -0.1f + 1.0f;
        char buffer[32];
        // One significant digit, so 1.0 prints as "1" and the small rounding errors of the float
        // arithmetic do not show in the text.
        std::snprintf(buffer, sizeof buffer, "%0.1g", static_cast<double>(q));
        if (!out.empty()) out += ", ";
        out += languages[i] + ";q=" + buffer;
        // Tested after the entry is written, so the one at 0.5 is still included: index 5 gives 5
        // * -0.1 + 1 = 0.5 and ends the list at six entries.
        if (q <= 0.5f) break;
    }
    return out;
}

bool transliterateToASCII(const std::string& text, std::string& out) {
    bool ascii = true;
    // In UTF-8 each byte of a non-ASCII character is 0x80 or above, so a scan of bytes is enough.
    // It needs unsigned char, as a plain char may be negative there and compare below 0x80.
    for (unsigned char c : text)
        if (c >= 0x80) ascii = false;
    if (ascii) return false;
    // Made once, as building a transform from its rules is costly, and kept
    // for the life of the process (threads may still ask at exit). One
    // thread at a time: a transform is not made for concurrent use.
    static NeverDestroyed<std::mutex> mutex;
    // Initialised by the first caller while other threads wait. A failed creation is kept as null
    // and not tried again, so later non-ASCII texts get false as well.
    static icu::Transliterator* const transform = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Transliterator* t = icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII; [:^ASCII:] Remove"), UTRANS_FORWARD, status);
        if (U_SUCCESS(status)) return t;
        delete t;
        return static_cast<icu::Transliterator*>(nullptr);
    }();
    if (!transform) return false;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    {
        // Held for the transform alone; the UTF-8 conversions before and after it work on the
        // call's own strings.
        std::lock_guard lock(*mutex);
        transform->transliterate(unicode);
    }
    // toUTF8String appends, so without this a reused `out` would keep its former text in front.
    out.clear();
    unicode.toUTF8String(out);
    return true;
}

// The finished sentence, number included, is the lookup key. A change of
// kHTTPMaximumParameterDepth therefore changes the key, and translations have to be stored under
// the new sentence.
Value parametersTooDeepError(const char* table) {
    std::string reason =
        "The `parameters` argument is nested deeper than " + std::to_string(kHTTPMaximumParameterDepth) + " levels.";
    return Value::error(kHTTPRequestSerializationErrorDomain, NSURLErrorCannotDecodeContentData,
                        D({{NSLocalizedFailureReasonErrorKey, Value(localizedText(table, reason))}}));
}

std::string localizedText(const char* table, const std::string& key) {
    auto bundle = NSBundle::mainBundle();
    if (!bundle) return key;
    return bundle->localizedStringForKeyValueTable(key, "", table);
}

// Name and version fall back separately: executable, then bundle identifier; short version, then
// bundle version. "TestApp", "1.0", an iPhone on iOS 15.0 and scale 3 give "TestApp/1.0 (iPhone;
// iOS 15.0; Scale/3.00)".
std::string userAgentHeader() {
    auto bundle = NSBundle::mainBundle();
    Value name, version;
    if (bundle) {
        name = bundle->objectForInfoDictionaryKey(kCFBundleExecutableKey);
        if (name.isNil()) name = bundle->objectForInfoDictionaryKey(kCFBundleIdentifierKey);
        version = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
        if (version.isNil()) version = bundle->objectForInfoDictionaryKey(kCFBundleVersionKey);
    }
    auto device = UIDevice::currentDevice();
    char scale[32];
    std::snprintf(scale, sizeof scale, "%0.2f", DeviceProfile::shared()->screenScale());
    std::string agent = name.description() + "/" + version.description() + " (" + device->model() + "; iOS " +
                        device->systemVersion() + "; Scale/" + scale + ")";
    std::string ascii;
    if (transliterateToASCII(agent, ascii)) return ascii;
    return agent;
}

}  // namespace http_detail

// --- life ---------------------------------------------------------------------------

template <class F>
std::shared_ptr<HTTPRequestSerializerT<F>> HTTPRequestSerializerT<F>::serializer() {
    // Two steps, since init is virtual and registers the object as its own observer, which needs
    // the shared_ptr owner to exist already; a constructor could offer neither.
    auto s = make<HTTPRequestSerializerT>();
    s->init();
    return s;
}

// Puts encoding, headers, URI methods and the set of changed settings back to their defaults, but
// leaves style_ and block_ alone. The language list and the user agent are read here once; a later
// change on the device does not reach this object.
template <class F>
void HTTPRequestSerializerT<F>::init() {
    stringEncoding_ = 4;
    headers_ = Value::mutableDictionary();
    setValueForHTTPHeaderField(Value(http_detail::acceptLanguageHeader(NSLocale::preferredLanguages())),
                               "Accept-Language");
    setValueForHTTPHeaderField(Value(http_detail::userAgentHeader()), "User-Agent");
    uriMethods_ = Value::set({"GET", "HEAD", "DELETE"});
    changedKeyPaths_ = Value::mutableSet();
    // Key-value observation does not merge equal registrations, so a second init must not register
    // again.
    if (!observing_) {
        for (const auto& key : HTTPObservedRequestProperties())
            addObserverForKeyPathOptionsContext(this, key, NSKeyValueObservingOptionNew, kObservationContext);
        observing_ = true;
    }
}

template <class F>
HTTPRequestSerializerT<F>::~HTTPRequestSerializerT() = default;  // observations die with the object

// Keeps the set of settings that were given a value. The new value is not compared with the old
// one, so setting a default explicitly counts as well; a change to null takes the name out again.
template <class F>
void HTTPRequestSerializerT<F>::observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject*,
                                                                            const Value& change, void* context) {
    if (context != kObservationContext) return;
    if (change[NSKeyValueChangeNewKey].isNull()) changedKeyPaths_.removeObject(Value(keyPath));
    else changedKeyPaths_.add(Value(keyPath));
}

// --- headers ------------------------------------------------------------------------

// The CR copy's header table takes readers together and writers alone, as a
// concurrent queue with barrier writes would, without a thread hop per read.
template <class F>
void HTTPRequestSerializerT<F>::readHeaders(const std::function<void()>& body) const {
    // The body runs inside the lock, and std::shared_mutex is not recursive: the body must not
    // call a method that goes through readHeaders or writeHeaders of the same object.
    if constexpr (F::kGuardedHeaders) {
        std::shared_lock lock(headerLock_);
        body();
    } else {
        body();
    }
}

template <class F>
void HTTPRequestSerializerT<F>::writeHeaders(const std::function<void()>& body) {
    if constexpr (F::kGuardedHeaders) {
        std::unique_lock lock(headerLock_);
        body();
    } else {
        body();
    }
}

// The copy is made inside the lock, so archiving and copying can work on it afterwards without
// holding up writers.
template <class F>
Value HTTPRequestSerializerT<F>::headersSnapshot() const {
    Value out;
    readHeaders([&] { out = headers_.copy(); });
    return out;
}

template <class F>
Value HTTPRequestSerializerT<F>::HTTPRequestHeaders() const {
    return headersSnapshot();
}

template <class F>
void HTTPRequestSerializerT<F>::setValueForHTTPHeaderField(const Value& value, const std::string& field) {
    writeHeaders([&] { headers_.set(Value(field), value); });
}

template <class F>
Value HTTPRequestSerializerT<F>::valueForHTTPHeaderField(const std::string& field) const {
    Value out;
    readHeaders([&] { out = headers_[Value(field)]; });
    return out;
}

// "user" and "pass" are joined to "user:pass" and stored as "Basic dXNlcjpwYXNz". The field sits
// in the default table, so it goes onto later requests that bring no Authorization of their own,
// and into copies and archives.
template <class F>
void HTTPRequestSerializerT<F>::setAuthorizationHeaderFieldWithUsernamePassword(const std::string& user,
                                                                                const std::string& password) {
    std::string pair = user + ":" + password;
    std::string encoded = Base64::encode(std::string_view(pair));
    setValueForHTTPHeaderField(Value("Basic " + encoded), "Authorization");
}

template <class F>
void HTTPRequestSerializerT<F>::clearAuthorizationHeader() {
    writeHeaders([&] { headers_.removeKey(Value("Authorization")); });
}

// Drops the block, because a block takes precedence over the style when a request is serialized.
template <class F>
void HTTPRequestSerializerT<F>::setQueryStringSerializationWithStyle(uint64_t style) {
    style_ = style;
    block_ = nullptr;
}

// style_ keeps its value and applies again once an empty block is passed.
template <class F>
void HTTPRequestSerializerT<F>::setQueryStringSerializationWithBlock(QueryStringSerializationBlock block) {
    block_ = std::move(block);
}

// --- requests -----------------------------------------------------------------------

template <class F>
bool HTTPRequestSerializerT<F>::isURIMethod(const std::string& method) const {
    // The method is upper-cased but the set is not: "get" matches "GET", while names a caller puts
    // into the set have to be upper-case to match.
    return uriMethods_.containsObject(Value(NSString::uppercaseString(method)));
}

// `encode` runs only for a non-URI method whose parameters are present and within the depth limit.
// It takes no arguments, so it has to capture the parameters and the error slot itself.
template <class F>
std::shared_ptr<NSMutableURLRequest> HTTPRequestSerializerT<F>::requestWithEncodedBody(
    const std::shared_ptr<NSURLRequest>& request, const Value& parameters, Value* error, const char* contentType,
    const std::function<Value()>& encode) {
    if (!request) return nullptr;
    // Named with its class to switch off virtual dispatch. A plain call would go to a subclass's
    // override, which may be the very method that called this step, and would not end.
    if (isURIMethod(request->HTTPMethod()))
        return HTTPRequestSerializerT<F>::requestBySerializingRequestWithParametersError(request, parameters, error);
    if (http_query::isNestedTooDeeply(parameters)) {
        if (error) *error = http_detail::parametersTooDeepError(F::kStringTable);
        return nullptr;
    }
    auto copy = copyWithDefaultHeaders(request);
    if (!parameters.isNil()) {
        // Asks the copy, so a type from the request itself or from the default header table wins
        // over `contentType`.
        if (copy->valueForHTTPHeaderField("Content-Type").isNil())
            copy->setValueForHTTPHeaderField(Value(contentType), "Content-Type");
        Value body = encode();
        // Without strict bodies a nil result still yields a request, with its Content-Type but no
        // body.
        if (body.isNil() && F::kStrictRequestBodies) return nullptr;
        copy->setHTTPBody(body);
    }
    return copy;
}

// The settings go onto the bare request first, because serialization works on a copy of it and
// they travel along. The serialization call is virtual, so a subclass supplies its own body format
// through the same method.
template <class F>
std::shared_ptr<NSMutableURLRequest> HTTPRequestSerializerT<F>::requestWithMethodURLStringParametersError(
    const std::string& method, const std::string& URLString, const Value& parameters, Value* error) {
    auto request = make<NSMutableURLRequest>();
    request->setURL(NSURL::URLWithString(URLString));
    request->setHTTPMethod(method);
    // Most serializers never change these: then nothing is looked up.
    std::span<const std::string> observed;
    if (changedKeyPaths_.count() > 0) observed = HTTPObservedRequestProperties();
    for (const auto& key : observed) {
        // A setting nobody touched is skipped, so the request keeps its own default, such as the
        // timeout of 60.
        if (!changedKeyPaths_.containsObject(Value(key))) continue;
        if (key == "allowsCellularAccess") request->setAllowsCellularAccess(allowsCellularAccess());
        else if (key == "cachePolicy") request->setCachePolicy(static_cast<int>(cachePolicy()));
        else if (key == "HTTPShouldHandleCookies") request->setHTTPShouldHandleCookies(HTTPShouldHandleCookies());
        else if (key == "HTTPShouldUsePipelining") request->setHTTPShouldUsePipelining(HTTPShouldUsePipelining());
        else if (key == "timeoutInterval") request->setTimeoutInterval(timeoutInterval());
        else if (key == "networkServiceType") request->setNetworkServiceType(networkServiceType());
    }
    auto result = requestBySerializingRequestWithParametersError(request, parameters, error);
    if (!result) return nullptr;
    return result->mutableCopy();
}

// The check asks the original request, so a field it brought along wins whatever its letter case:
// "x-token" on the request keeps the default "X-Token" out.
template <class F>
std::shared_ptr<NSMutableURLRequest> HTTPRequestSerializerT<F>::copyWithDefaultHeaders(
    const std::shared_ptr<NSURLRequest>& request) const {
    auto copy = request->mutableCopy();
    // Read in place, under the table's read lock: no copy of the table per request.
    readHeaders([&] {
        for (const auto& [field, value] : headers_.entries())
            if (request->valueForHTTPHeaderField(field.str()).isNil())
                copy->setValueForHTTPHeaderField(value, field.str());
    });
    return copy;
}

template <class F>
std::shared_ptr<NSMutableURLRequest> HTTPRequestSerializerT<F>::requestBySerializingRequestWithParametersError(
    const std::shared_ptr<NSURLRequest>& request, const Value& parameters, Value* error) {
    if (!request) return nullptr;
    auto mutableRequest = copyWithDefaultHeaders(request);
    Value query;
    if (!parameters.isNil()) {
        if (block_) {
            Value blockError;
            // The block gets the request as it was passed in, without the default headers. Failure
            // is read from the error slot alone; nil without an error just means no query text.
            query = block_(request, parameters, &blockError);
            if (!blockError.isNil()) {
                if (error) *error = blockError;
                return nullptr;
            }
        } else if (style_ == 0) {
            auto encoded = http_query::encodeQueryParameters(parameters);
            if (!encoded) {
                if (error) *error = http_detail::parametersTooDeepError(F::kStringTable);
                return nullptr;
            }
            query = Value(std::move(*encoded));
        }
    }
    if (isURIMethod(request->HTTPMethod())) {
        // An empty dictionary encodes to "", which is still a string: CR leaves "/p" alone, SDP
        // makes it "/p?". A nil query is not appended in either copy.
        bool append = query.isString() && (F::kAppendsEmptyQuery || !query.str().empty());
        if (append && mutableRequest->URL().isURL()) {
            const Value& url = mutableRequest->URL();
            // "/p?k=v" and "a=1" become "/p?k=v&a=1". The query is joined as it is, so text from a
            // block has to be escaped already.
            std::string text = url.absoluteString() + (NSURL::query(url) ? "&" : "?") + query.str();
            mutableRequest->setURL(NSURL::URLWithString(text));
        }
    } else {
        // Without query text the body is made from an empty string, and the form type is still
        // set.
        std::string text = query.isString() ? query.str() : "";
        if (mutableRequest->valueForHTTPHeaderField("Content-Type").isNil())
            mutableRequest->setValueForHTTPHeaderField(Value("application/x-www-form-urlencoded"), "Content-Type");
        auto bytes = NSString::dataUsingEncoding(text, static_cast<uint32_t>(stringEncoding_));
        mutableRequest->setHTTPBody(bytes ? Value::data(std::move(*bytes)) : Value());
    }
    return mutableRequest;
}

// --- archiving and copying ----------------------------------------------------------

template <class F>
void HTTPRequestSerializerT<F>::encodeWithCoder(NSCoder& coder) {
    // Written under the two keys that initWithCoder reads. The block, being code, is not archived,
    // so a restored serializer goes by its style.
    coder.encodeObjectForKey(headersSnapshot(), "mutableHTTPRequestHeaders");
    coder.encodeObjectForKey(Value::unsignedInteger(style_), "queryStringSerializationStyle");
}

template <class F>
bool HTTPRequestSerializerT<F>::initWithCoder(NSCoder& coder) {
    // init comes first so that an archive without a header table still leaves the defaults. A
    // decoded table replaces them as a whole; fields are not merged.
    init();
    Value headers = coder.decodeObjectOfClassForKey("NSDictionary", "mutableHTTPRequestHeaders");
    Value style = coder.decodeObjectOfClassForKey("NSNumber", "queryStringSerializationStyle");
    if (headers.isDictionary()) {
        Value table = headers.mutableCopy();
        writeHeaders([&] { headers_ = table; });
    }
    style_ = style.unsignedValue();
    return true;
}

template <class F>
std::shared_ptr<HTTPRequestSerializerT<F>> HTTPRequestSerializerT<F>::copy() const {
    // Created through the runtime class, so a copy of a subclass object has the subclass's type.
    auto object = getClass()->createInstance();
    auto other = std::dynamic_pointer_cast<HTTPRequestSerializerT>(object);
    if (!other) return nullptr;
    other->init();
    // The snapshot's read lock is released before the other object's write lock is taken, so the
    // two are not held together.
    Value table = headersSnapshot().mutableCopy();
    other->writeHeaders([&] { other->headers_ = table; });
    other->style_ = style_;
    other->block_ = block_;
    return other;
}

// The member templates are defined in this .cpp, so other translation units link against these two
// instantiations; a further flavour needs its own line.
template class HTTPRequestSerializerT<CRFlavour>;
template class HTTPRequestSerializerT<SDPFlavour>;
