/*
 * Plays a web page without layout or script: it asks the host's policy, fetches the main document,
 * keeps its text, title and history, and reports each step to the host. App loads and page links
 * enter through navigate and go on through begin, loaded and commit; a redirect goes from loaded
 * back to navigate under the same number. loadData asks the policy itself and joins at commit.
 * inFlight_ ties the steps together: a load result that comes back late is dropped when its number
 * is no longer the one there. The engine holds its pages weakly, so whoever called openPage must
 * keep the session alive.
 */
#include "platform/webkit/HeadlessWebEngine.h"

#include <algorithm>
#include <cctype>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/StringEncodingNames.h"
#include "platform/graphics/CGContext.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/webkit/WebPage.h"

namespace {

// Lets answer() recognise its built-in scripts however they are padded: " document.title ; "
// becomes "document.title". Semicolons are cut from the end only, so ";x" stays as it is.
std::string trimmedScript(std::string s) {
    // The parameter is unsigned because isspace is undefined for negative values, which bytes
    // above 127 are where char is signed.
    auto blank = [](unsigned char c) { return std::isspace(c) || c == ';'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // i never passes s.size(), so an empty or all-blank script gives "" here and substr cannot
    // throw.
    return s.substr(i);
}

// Works byte for byte and so keeps the length. titleOf depends on that: offsets found in the
// lowered copy are used on the original text.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The document as UTF-8: bytes in another encoding the response names are
// read in it, as a browser reads them; anything else is taken as it is.
std::string decodedDocument(const std::shared_ptr<NSURLResponse>& response, const Bytes& body) {
    std::string raw(body.begin(), body.end());
    Value name = response ? response->textEncodingName() : Value();
    uint32_t encoding = StringEncodingNames::encodingForIANACharSetName(name.str());
    // Zero, when the name gives no encoding, and UTF-8 both need no conversion.
    if (encoding == 0 || encoding == NSUTF8StringEncoding) return raw;
    auto text = NSString::stringWithBytesEncoding(body.data(), body.size(), encoding);
    // Bytes that cannot be read in the named encoding are kept raw, so the document is not lost.
    return text ? *text : raw;
}

// The text of the first <title> element, blanks collapsed.
std::string titleOf(const std::string& html) {
    // Tags are looked for in the lowered copy, so their case does not matter; the title itself is
    // copied from html and keeps its case.
    const std::string lower = lowered(html);
    size_t open = lower.find("<title");
    if (open == std::string::npos) return "";
    // The opening tag may carry attributes, so the text starts after its closing bracket and not
    // right after the tag's name.
    open = lower.find('>', open);
    if (open == std::string::npos) return "";
    size_t close = lower.find("</title", open);
    if (close == std::string::npos) return "";
    std::string out;
    bool space = false;
    for (size_t i = open + 1; i < close; ++i) {
        if (std::isspace(static_cast<unsigned char>(html[i]))) {
            // A blank is only noted here and written before the next visible character, so " A  B
            // " gives "A B": leading blanks find out empty, and trailing ones are never written.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += html[i];
    }
    return out;
}

// Any other status, a 304 or a 404 for instance, is no redirect to loaded(), which commits its
// body as the document.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// --- engine -----------------------------------------------------------------

std::shared_ptr<WebPageSession> HeadlessWebEngine::openPage(std::weak_ptr<WebPageHost> host, WebPageSettings settings) {
    // weak_from_this needs an engine owned by a shared_ptr. Otherwise the page gets an empty
    // engine pointer, and scripts never reach the handler.
    auto page = std::make_shared<HeadlessWebPage>(weak_from_this(), std::move(host), std::move(settings));
    std::lock_guard<std::mutex> lock(mutex_);
    pages_.push_back(page);
    return page;
}

void HeadlessWebEngine::setScriptHandler(ScriptHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::optional<WebScriptResult> HeadlessWebEngine::answerScript(const std::string& script) const {
    ScriptHandler handler;
    {
        // The handler is copied under the lock and called outside it, so it may call
        // setScriptHandler or pages() itself without locking mutex_ twice.
        std::lock_guard<std::mutex> lock(mutex_);
        handler = handler_;
    }
    return handler ? handler(script) : std::nullopt;
}

std::vector<std::shared_ptr<HeadlessWebPage>> HeadlessWebEngine::pages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<HeadlessWebPage>> out;
    for (auto& w : pages_)
        if (auto p = w.lock()) out.push_back(p);
    // The strong pointers handed out keep these pages alive as long as the caller holds the list.
    return out;
}

std::shared_ptr<HeadlessWebPage> HeadlessWebEngine::lastPage() const {
    auto all = pages();
    // openPage appends, so the last live entry is the page opened most recently.
    return all.empty() ? nullptr : all.back();
}

void HeadlessWebEngine::pageClosed(const HeadlessWebPage* page) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_.erase(std::remove_if(pages_.begin(), pages_.end(),
                                [page](const std::weak_ptr<HeadlessWebPage>& w) {
                                    auto p = w.lock();
                                    // Entries whose page is already gone are swept out too. The
                                    // pointer is only compared, never followed.
                                    return !p || p.get() == page;
                                }),
                 pages_.end());
}

// --- page -------------------------------------------------------------------

HeadlessWebPage::HeadlessWebPage(std::weak_ptr<HeadlessWebEngine> engine, std::weak_ptr<WebPageHost> host,
                                 WebPageSettings settings)
    : engine_(std::move(engine)), host_(std::move(host)), settings_(std::move(settings)) {
    names_ = settings_.messageNames;
}

// Null once the page is closed, even while the host still lives, so callers need this one check
// before they notify it.
std::shared_ptr<WebPageHost> HeadlessWebPage::liveHost() const { return closed_ ? nullptr : host_.lock(); }

// Only the loader sees the copy with the header. The request in the history and the one given to
// the host stay as they were asked.
std::shared_ptr<NSURLRequest> HeadlessWebPage::withUserAgent(const std::shared_ptr<NSURLRequest>& request) const {
    auto copy = request->mutableCopy();
    copy->setValueForHTTPHeaderField(Value(settings_.userAgent), "User-Agent");
    return copy;
}

uint64_t HeadlessWebPage::loadRequest(std::shared_ptr<NSURLRequest> request) {
    if (!request) return 0;
    return navigate(request, WKNavigationTypeOther, true, 0, false, appAsks());
}

WebMessageFrame HeadlessWebPage::appAsks() { return WebMessageFrame{true, "", "", "", 0}; }

// Returns the navigation's number at once, though the policy may answer later or refuse, so a
// number is no promise of a load. Zero means that there was no host to ask or that the navigation
// is a frame's.
uint64_t HeadlessWebPage::navigate(std::shared_ptr<NSURLRequest> request, WKNavigationType type, bool mainFrame,
                                   uint64_t navigation, bool redirect, const WebMessageFrame& source,
                                   const std::string& redirectedFrom) {
    auto host = liveHost();
    if (!host) return 0;
    // A redirect hop brings its number along: if loads 1 and 2 were asked for and 2 is redirected,
    // the hop is still 2. Frames stay at 0.
    if (mainFrame && navigation == 0) navigation = ++nextNavigation_;
    WebNavigationAction action{request, type, mainFrame, redirect, mainFrame ? navigation : 0, source, redirectedFrom};
    auto self = weak_from_this();
    // Only the host's first answer counts. The flag is shared because copies of the callback must
    // see the same one.
    auto answered = std::make_shared<bool>(false);
    host->decidePolicy(action, [self, answered, request, type, mainFrame, navigation, redirect, source](bool allow) {
        if (*answered) return;
        *answered = true;
        auto page = self.lock();
        if (!page || page->closed_) return;
        if (redirect && page->inFlight_ != navigation) return;  // replaced meanwhile
        if (!allow) {
            // A refused hop ends its navigation without a word to the host.
            if (redirect) page->inFlight_ = 0;
            return;
        }
        // Checked after the policy, so the host is asked even about URLs that are not loaded in
        // the end.
        if (!WebResourceLoader::canLoadURL(request->URL(), page->settings_.appURLLoading)) {
            LogWrite("web page: navigation to " + WebEngine::loggableURL(NSURL::absoluteString(request->URL())) +
                     " dropped (not loadable)");
            // Only a hop owns inFlight_ at this point. A fresh navigation dropped here leaves the
            // load already running alone, since begin has not replaced it yet.
            if (redirect) page->inFlight_ = 0;
            return;
        }
        if (!mainFrame) return;  // frames are not loaded by this engine
        if (!redirect) page->inFlightSource_ = source;
        page->begin(navigation, request, type, redirect);
    });
    return navigation;
}

void HeadlessWebPage::replaceInFlight(uint64_t navigation) {
    if (inFlight_ == 0 || inFlight_ == navigation) return;
    uint64_t old = inFlight_;
    // Cleared before the host is told, so that inside navigationFailed isLoading() is false and
    // stopLoading() does not report the same load twice.
    inFlight_ = 0;
    if (load_) load_->cancel();
    load_ = nullptr;
    Value url = history_.empty() ? Value() : history_.back().URL;
    if (auto host = liveHost()) host->navigationFailed(old, NSURLErrorMake(NSURLErrorCancelled, url));
}

void HeadlessWebPage::begin(uint64_t navigation, std::shared_ptr<NSURLRequest> request, WKNavigationType type,
                            bool redirect) {
    // A redirect hop skips this part: its navigation is already in flight and the host has heard
    // of its start.
    if (!redirect) {
        replaceInFlight(navigation);
        inFlight_ = navigation;
        // A new navigation makes the load kept by endContent obsolete, so the next reload is of
        // the document shown.
        lost_ = nullptr;
        // Remembers the first request and not a hop's, so a retry walks the whole redirect chain
        // again, policy included. The pointer is weak because the page stores this function; a
        // strong one would keep the page alive for good.
        inFlightAgain_ = [self = weak_from_this(), request, type] {
            auto page = self.lock();
            return page ? page->navigate(request, type, true, 0, false, appAsks()) : 0;
        };
        if (auto host = liveHost()) {
            host->navigationStarted(navigation, request);
            host->progressChanged(0.1);
        }
    }
    auto self = weak_from_this();
    load_ = WebResourceLoader::load(
        withUserAgent(request), settings_.appURLLoading, [self, navigation, request, type](WebResource resource) {
            // The page's loading state has no lock, so results are handled on main. The extra turn
            // also means that load_ is set before loaded() clears it, even if the loader answers
            // within the call.
            dispatch_async(dispatch_get_main_queue(), [self, navigation, request, type, resource] {
                if (auto page = self.lock()) page->loaded(navigation, request, type, resource);
            });
        });
}

void HeadlessWebPage::loaded(uint64_t navigation, std::shared_ptr<NSURLRequest> request, WKNavigationType type,
                             WebResource resource) {
    // If navigation 3 was replaced by 4, the late result of 3 ends here and cannot touch the newer
    // load.
    if (closed_ || inFlight_ != navigation) return;
    load_ = nullptr;
    if (!resource.error.isNil()) {
        fail(navigation, resource.error);
        return;
    }
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(resource.response);
    if (http && isRedirect(http->statusCode())) {
        Value location = http->valueForHTTPHeaderField("Location");
        Value next = location.isString() ? NSURL::URLWithStringRelativeToURL(location.str(), request->URL()) : Value();
        // A redirect without a usable Location falls through and is committed like an ordinary
        // response.
        if (next.isURL()) {
            auto hop = request->mutableCopy();
            hop->setURL(Value::url(NSURL::absoluteString(next)));
            int status = http->statusCode();
            // A POST answered with 302 goes on as a GET without a body; after 307 or 308 the
            // method and body are sent again unchanged.
            if ((status == 301 || status == 302 || status == 303) && request->HTTPMethod() != "GET" &&
                request->HTTPMethod() != "HEAD") {
                hop->setHTTPMethod("GET");
                hop->setHTTPBody(Value());
            }
            if (auto host = liveHost()) host->progressChanged(0.2);
            // The hop asks the policy again in the name of the first asker. It keeps its type, so
            // a redirected reload or step back still changes the history as such in commit.
            navigate(hop, type, true, navigation, true, inFlightSource_, NSURL::absoluteString(request->URL()));
            return;
        }
    }
    commit(navigation, request, resource.response, resource.body.bytes(), type);
}

void HeadlessWebPage::commit(uint64_t navigation, std::shared_ptr<NSURLRequest> request,
                             std::shared_ptr<NSURLResponse> response, const Bytes& body, WKNavigationType type) {
    // The response's URL wins over the request's; it becomes URL() and the base for relative
    // links.
    Value url = response && response->URL().isURL() ? response->URL() : request->URL();
    // The history changes only here, so a refused or failed step back leaves it whole. From A, B a
    // step back leaves A, a reload leaves A, B, and any other load of C gives A, B, C. The entry
    // is rewritten because a redirect may have changed its request and URL.
    if (type == WKNavigationTypeBackForward && history_.size() >= 2) {
        history_.pop_back();
        history_.back() = {request, url};
    } else if (type == WKNavigationTypeReload && !history_.empty()) {
        history_.back() = {request, url};
    } else {
        history_.push_back({request, url});
    }
    // Text and title are set before the host is told, so a script it evaluates in
    // navigationCommitted gets the new title.
    text_ = decodedDocument(response, body);
    title_ = titleOf(text_);
    auto host = liveHost();
    if (!host) return;
    host->navigationCommitted(navigation, request, response);
    host->progressChanged(0.5);
    host->titleChanged(title_);
    // Nothing is laid out here: a new document fills the viewport until a
    // test gives it a size.
    documentSize_.reset();
    host->contentSizeChanged(width_, height_);
    auto self = weak_from_this();
    // The document's load event comes after the commit, as in a browser.
    dispatch_async(dispatch_get_main_queue(), [self, navigation] {
        auto page = self.lock();
        // The page still counts as loading between commit and this turn. If it was stopped or
        // replaced in that time, no finish is reported.
        if (!page || page->inFlight_ != navigation) return;
        // Cleared first, so a load the host starts from navigationFinished does not cancel this
        // one as if it were unfinished.
        page->inFlight_ = 0;
        if (auto h = page->liveHost()) {
            h->progressChanged(1.0);
            h->navigationFinished(navigation);
        }
    });
}

// The number comes by value, so callers may pass inFlight_ itself although it is zeroed first.
// Progress goes to 1.0 before the failure is reported.
void HeadlessWebPage::fail(uint64_t navigation, const Value& error) {
    inFlight_ = 0;
    if (load_) load_->cancel();
    load_ = nullptr;
    if (auto host = liveHost()) {
        host->progressChanged(1.0);
        host->navigationFailed(navigation, error);
    }
}

// Asks the policy as loadRequest does, but skips the check for loadable URLs and the loader, since
// the bytes are at hand. A refusal leaves a load in flight untouched.
uint64_t HeadlessWebPage::loadData(const Value& data, const std::string& MIMEType, const std::string& encoding,
                                   const Value& baseURL) {
    auto host = liveHost();
    if (!host) return 0;
    // Without a base URL the document counts as about:blank, in the history as well.
    Value url = baseURL.isURL() ? baseURL : Value::url("about:blank");
    auto request = NSMutableURLRequest::requestWithURL(url);
    uint64_t navigation = ++nextNavigation_;
    WebNavigationAction action{request, WKNavigationTypeOther, true, false, navigation, appAsks(), ""};
    auto self = weak_from_this();
    auto answered = std::make_shared<bool>(false);
    const std::string mime = MIMEType.empty() ? "text/html" : MIMEType;
    const std::string enc = encoding.empty() ? "UTF-8" : encoding;
    host->decidePolicy(action, [self, answered, data, request, navigation, url, mime, enc](bool allow) {
        if (*answered) return;
        *answered = true;
        auto page = self.lock();
        if (!page || page->closed_ || !allow) return;
        page->replaceInFlight(navigation);
        page->inFlight_ = navigation;
        page->lost_ = nullptr;
        // Keeps the data with the defaults already filled in, so a reload after endContent gives
        // the same document again.
        page->inFlightAgain_ = [self, data, mime, enc, baseURL = url] {
            auto p = self.lock();
            return p ? p->loadData(data, mime, enc, baseURL) : 0;
        };
        if (auto h = page->liveHost()) {
            h->navigationStarted(navigation, request);
            h->progressChanged(0.1);
        }
        auto response = NSURLResponse::responseWithURL(url, mime, static_cast<int64_t>(data.bytes().size()), enc);
        auto bytes = data.isData() ? data.bytes() : Bytes{};
        // Served without the network, still never inside the loading call.
        dispatch_async(dispatch_get_main_queue(), [self, navigation, request, response, bytes] {
            auto p = self.lock();
            // A stop, a close or a newer load may have come in the turn between.
            if (p && p->inFlight_ == navigation) p->commit(navigation, request, response, bytes, WKNavigationTypeOther);
        });
    });
    return navigation;
}

uint64_t HeadlessWebPage::reload() {
    // lost_ is emptied before the function runs, because begin clears lost_ as well and would
    // otherwise destroy the function in mid-call. It serves once; later reloads use the history.
    if (lost_) return std::exchange(lost_, nullptr)();
    if (history_.empty()) return 0;
    return navigate(history_.back().request, WKNavigationTypeReload, true, 0, false, appAsks());
}

uint64_t HeadlessWebPage::goBack() {
    if (history_.size() < 2) return 0;
    // The entry is only read here and the top one goes at commit, so two calls before a commit aim
    // at the same document.
    return navigate(history_[history_.size() - 2].request, WKNavigationTypeBackForward, true, 0, false, appAsks());
}

bool HeadlessWebPage::canGoBack() const { return history_.size() >= 2; }

void HeadlessWebPage::stopLoading() {
    if (inFlight_ == 0) return;
    uint64_t navigation = inFlight_;
    Value url = history_.empty() ? Value() : history_.back().URL;
    // Reported as a cancelled load, with the URL of the document still shown, or nil before the
    // first one.
    fail(navigation, NSURLErrorMake(NSURLErrorCancelled, url));
}

bool HeadlessWebPage::isLoading() const { return inFlight_ != 0; }

// Stays the old document's URL while another loads, and is nil until the first commit.
Value HeadlessWebPage::URL() const { return history_.empty() ? Value() : history_.back().URL; }

std::shared_ptr<NSURLRequest> HeadlessWebPage::request() const {
    return history_.empty() ? nullptr : history_.back().request;
}

// Records the script as given, then tries the built-ins on the trimmed text, then the engine's
// handler on the original. The built-ins win, so a handler cannot replace them.
WebScriptResult HeadlessWebPage::answer(const std::string& script) {
    {
        // Held only for the recording, so a handler may call scripts() on this page.
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_.push_back(script);
    }
    const std::string s = trimmedScript(script);
    if (s == "navigator.userAgent") return {WebScriptResult::Value, Value(settings_.userAgent), ""};
    if (s == "document.title") return {WebScriptResult::Value, Value(title_), ""};
    if (auto engine = engine_.lock())
        if (auto scripted = engine->answerScript(script)) return *scripted;
    return {};
}

void HeadlessWebPage::evaluate(const std::string& script, std::function<void(WebScriptResult)> completion) {
    // The answer is worked out at once, in the caller's thread, and only its delivery waits for
    // main: a title asked for now is today's title even if a commit comes first. Without a
    // completion the script is still recorded.
    WebScriptResult result = answer(script);
    if (!completion) return;
    dispatch_async(dispatch_get_main_queue(), [completion, result] { completion(result); });
}

WebScriptResult HeadlessWebPage::evaluateSync(const std::string& script) { return answer(script); }

void HeadlessWebPage::setMessageNames(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_ = names;
}

void HeadlessWebPage::close() {
    // The exchange lets only the first call through. A load in flight is cancelled without a
    // failure being reported, since liveHost() already gives null.
    if (closed_.exchange(true)) return;
    if (load_) load_->cancel();
    load_ = nullptr;
    inFlight_ = 0;
    if (auto engine = engine_.lock()) engine->pageClosed(this);
}

bool HeadlessWebPage::postMessage(const std::string& name, const Value& body) { return post(name, body, std::nullopt); }

bool HeadlessWebPage::postMessage(const std::string& name, const Value& body, const WebMessageFrame& frame) {
    return post(name, body, frame);
}

// True means queued, not delivered: the name is checked now, but a page closed before main gets to
// the message drops it.
bool HeadlessWebPage::post(const std::string& name, const Value& body, std::optional<WebMessageFrame> from) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || std::find(names_.begin(), names_.end(), name) == names_.end()) return false;
    }
    auto self = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [self, name, body, from] {
        auto page = self.lock();
        if (!page) return;
        // The document's own origin is read on main, where its URL lives.
        WebMessageFrame frame = from ? *from : WebMessageFrame::originOfURL(NSURL::absoluteString(page->URL()), true);
        if (auto host = page->liveHost()) host->scriptMessage(name, body, frame);
    });
    return true;
}

uint64_t HeadlessWebPage::followLink(const std::string& url, WKNavigationType type, bool mainFrame) {
    return followLinkFrom(url, WebMessageFrame::originOfURL(NSURL::absoluteString(URL()), true), type, mainFrame);
}

uint64_t HeadlessWebPage::followLinkFrom(const std::string& url, const WebMessageFrame& source, WKNavigationType type,
                                         bool mainFrame) {
    // A frame's link resolves against the frame: "c.html" asked from /x/a.html gives /x/c.html. A
    // source without a URL uses the main document's.
    Value base = source.URL.empty() ? URL() : Value::url(source.URL);
    Value resolved = NSURL::URLWithStringRelativeToURL(url, base);
    if (!resolved.isURL()) return 0;
    auto request = NSMutableURLRequest::requestWithURL(resolved);
    // Names the document shown as the main one; before the first commit there is none to name.
    if (auto current = this->request()) request->setMainDocumentURL(current->URL());
    return navigate(request, type, mainFrame, 0, false, source);
}

void HeadlessWebPage::runAlert(const std::string& message, std::function<void()> done) {
    auto self = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [self, message, done] {
        auto page = self.lock();
        auto host = page ? page->liveHost() : nullptr;
        if (!host) {
            // With the page or host gone nobody can answer, so done runs anyway and a caller
            // waiting for it is not left hanging.
            if (done) done();
            return;
        }
        // A host that answers twice still runs done only once.
        auto once = std::make_shared<bool>(false);
        host->alert(message, [once, done] {
            if (*once) return;
            *once = true;
            if (done) done();
        });
    });
}

bool HeadlessWebPage::failLoad(const Value& error) {
    if (inFlight_ == 0) return false;
    fail(inFlight_, error);
    return true;
}

void HeadlessWebPage::endContent() {
    // Read before fail() clears it, since the last step needs to know it too.
    const bool inFlight = inFlight_ != 0;
    if (inFlight) {
        // Set before fail(), so a host that reloads from within navigationFailed already gets the
        // lost load and not the document before it.
        lost_ = inFlightAgain_;
        fail(inFlight_, Value::error(WKErrorDomain, WKErrorWebContentProcessTerminated,
                                     Value::dictionary({{"NSLocalizedDescription", "The web page's process ended"}})));
    }
    // With nothing shown and nothing loading there was no content to lose, so the host hears
    // nothing.
    if (!inFlight && history_.empty()) return;
    if (auto host = liveHost()) host->contentProcessTerminated();
}

std::vector<std::string> HeadlessWebPage::scripts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scripts_;
}

void HeadlessWebPage::setViewport(double width, double height, double scale) {
    width_ = width;
    height_ = height;
    // A scale of zero or less counts as 1, so it cannot shrink a snapshot to nothing.
    scale_ = scale > 0 ? scale : 1;
    // The document follows the viewport until setDocumentSize gives it a size of its own; before
    // the first commit there is no document to report.
    if (!documentSize_ && !history_.empty())
        if (auto host = liveHost()) host->contentSizeChanged(width_, height_);
}

void HeadlessWebPage::setDocumentSize(double width, double height) {
    // Holds through viewport changes until the next commit resets it.
    documentSize_ = std::make_pair(width, height);
    if (auto host = liveHost()) host->contentSizeChanged(width, height);
}

void HeadlessWebPage::snapshot(std::function<void(CGImageRef)> completion) {
    // Taken at once, so a viewport change before the completion runs does not alter the picture.
    CGImageRef image = snapshotNow(0);
    if (completion) dispatch_async(dispatch_get_main_queue(), [completion, image] { completion(image); });
}

CGImageRef HeadlessWebPage::snapshotNow(double) {
    // Points times scale, with fractions cut off: 390 by 844 at scale 3 gives 1170 by 2532 pixels.
    // The timeout is not used, as there is nothing to wait for.
    size_t w = static_cast<size_t>(width_ * scale_), h = static_cast<size_t>(height_ * scale_);
    CGImageRef image;
    if (w > 0 && h > 0) {
        // The host's byte order: the drawing surface's own, so the context
        // paints into the bitmap without converting it in and out.
        auto context = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                             kCGBitmapByteOrder32Host | kCGImageAlphaPremultipliedFirst);
        if (context) {
            CGContextSetRGBFillColor(context, 1, 1, 1, 1);
            CGContextFillRect(context, CGRectMake(0, 0, static_cast<double>(w), static_cast<double>(h)));
            image = CGBitmapContextCreateImage(context);
        }
    }
    return image;
}

// Only recorded, for taps() to give back: no link is followed and the host is not told.
void HeadlessWebPage::tap(double x, double y) { taps_.emplace_back(x, y); }
