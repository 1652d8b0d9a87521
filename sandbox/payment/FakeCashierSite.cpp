#include "sandbox/payment/FakeCashierSite.h"

#include <cctype>
#include <cstdio>

#include "sandbox/RawServer.h"
#include "sandbox/WebTestPages.h"

namespace sandbox::payment {

namespace {

std::string page(const std::string& title) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><p>" + title +
           "</p></body></html>";
}

// The page a player pays on: the order's lines and one large button, whose
// link ends the payment (by the /end redirect) with `endQuery`, and a link
// that cancels it (by the /quit redirect to the quit URL).
std::string checkoutPage(const std::string& title, const std::string& endQuery) {
    std::string href = "/end";
    if (!endQuery.empty()) href += "?";
    for (char c : endQuery) href += c == '&' ? std::string("&amp;") : c == '"' ? std::string("%22") : std::string(1, c);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
           title +
           "</title><style>body{margin:0;font-family:sans-serif;background:#f5f5f5;color:#333;text-align:center}"
           "h1{font-size:20px;margin:24px 0 8px}p{margin:6px 0;color:#666}"
           "#pay{display:inline-block;margin-top:24px;padding:14px 64px;border-radius:6px;background:#1677ff;"
           "color:#fff;font-size:18px;text-decoration:none}#cancel{display:inline-block;margin-top:12px;color:#888;"
           "font-size:15px}</style></head><body><h1>" +
           title +
           "</h1><p>订单已收到</p><p>请确认付款</p>"
           "<a id=\"pay\" href=\"" +
           href + "\">确认付款</a><p><a id=\"cancel\" href=\"/quit\">取消付款</a></p></body></html>";
}

// A page that acts by script once loaded, as a browser runs it: it may add a
// frame ("frame", after "frameAfter" ms) and send itself on ("go", after
// "after" ms; "then" at once after "go"). The frame counts the documents it
// loaded in "data-loaded". A frame's word that its top link was followed
// titles it "Followed".
std::string scriptedPage(const std::string& title) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><p>" + title +
           "</p><script>(function(){var q=new URLSearchParams(location.search);"
           "function go(){var to=q.get('go');if(!to)return;location.href=to;var then=q.get('then');"
           "if(then)location.href=then;}"
           "function frame(){var src=q.get('frame');if(!src)return;var f=document.createElement('iframe');"
           "var "
           "n=0;f.onload=function(){f.setAttribute('data-loaded',String(++n));};f.src=src;document.body.appendChild(f);"
           "}"
           "window.addEventListener('message',function(e){if(e.data==='followed')document.title='Followed';"
           "var f=document.querySelector('iframe');"
           "if(f&&typeof e.data==='string')f.setAttribute('data-'+e.data,'1');});"
           "window.addEventListener('load',function(){setTimeout(frame,+(q.get('frameAfter')||0));"
           "setTimeout(go,+(q.get('after')||0));});})();</script></body></html>";
}

// A page that is one large link into its top document ("href", target
// "_top"): a frame showing it is all link, so a tap anywhere on the frame
// follows it (and tells its parent "followed").
std::string topLinkPage(const std::string& href) {
    std::string attr;
    for (char c : href) attr += c == '&' ? std::string("&amp;") : c == '"' ? std::string("%22") : std::string(1, c);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Ad</title><style>html,body{margin:0;"
           "height:100%}#top{display:block;width:100%;height:100%;background:#fc0}</style></head><body>"
           "<a id=\"top\" target=\"_top\" href=\"" +
           attr + "\" onclick=\"parent.postMessage('followed','*')\">Win a prize</a></body></html>";
}

// A page that is one large link (target "ad": a new window that knows this
// page's window as its opener) to /rewrite with the same query; followed, it
// tells its parent "followed".
std::string popupLinkPage(const std::string& query) {
    std::string attr = "/rewrite?";
    for (char c : query) attr += c == '&' ? std::string("&amp;") : c == '"' ? std::string("%22") : std::string(1, c);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Ad</title><style>html,body{margin:0;"
           "height:100%}#open{display:block;width:100%;height:100%;background:#9cf}</style></head><body>"
           "<a id=\"open\" target=\"ad\" href=\"" +
           attr + "\" onclick=\"parent.postMessage('followed','*')\">Open the prize</a></body></html>";
}

// A cashier page that is one large link ("how" "link"), or a form's button
// ("post": its method POST), opening "href" in a new window ("ad") that knows
// this page's window as its opener; followed, it titles itself "Followed".
std::string opensPage(const std::string& how, const std::string& href) {
    std::string attr;
    for (char c : href) attr += c == '&' ? std::string("&amp;") : c == '"' ? std::string("%22") : std::string(1, c);
    const std::string style =
        "<style>html,body{margin:0;height:100%}form{height:100%}#open{display:block;width:100%;height:100%;"
        "border:0;background:#9cf}</style>";
    const std::string opener =
        how == "post"
            ? "<form target=\"ad\" method=\"post\" action=\"" + attr +
                  "\" onsubmit=\"document.title='Followed'\"><button id=\"open\">Open the prize</button></form>"
            : "<a id=\"open\" target=\"ad\" href=\"" + attr +
                  "\" onclick=\"document.title='Followed'\">Open the prize</a>";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Cashier</title>" + style + "</head><body>" +
           opener + "</body></html>";
}

// A page that puts another document into a frame without a request for it:
// run in a window opened by a frame, into that frame (its opener); run in a
// frame, into itself. The document ("the lure") is one large link into the
// top document ("href", target "_top") and a script that sends the top
// there; it tells the top "ready" as it runs and "followed" when its link is.
// "way" says how it gets there: "blank" (about:blank: the opener sent there
// and written into, or a frame made in the frame without a source), "blob" (a
// blob: made here), "data" (a data: URL), "srcdoc" (a frame made in the
// frame, by srcdoc). A window whose opener may not be sent anywhere writes
// the lure into the opener's document as it is. "top" and "location" write
// nothing: the opener's top ("top") or the opener itself ("location") is sent
// to "href", and the top told "tried" (or "threw").
std::string rewritePage() {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Rewrite</title></head><body><p>Rewrite</p>"
           "<script>(function(){var q=new URLSearchParams(location.search);var h=q.get('href')||'';"
           "var way=q.get('way');var t=window.opener||window;var popup=t!==window;"
           "var attr=h.replace(/&/g,'&amp;').replace(/\"/g,'&quot;');"
           "var lure='<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Ad</title><style>html,body{margin:0;"
           "height:100%}#top{display:block;width:100%;height:100%;background:#fc0}</style></head><body>"
           "<a id=\"top\" target=\"_top\" href=\"'+attr+'\" onclick=\"top.postMessage(\\'followed\\',\\'*\\')\">"
           "Win a prize</a><script>top.postMessage(\\'ready\\',\\'*\\');try{top.location.href='+JSON.stringify(h)+"
           "';}catch(e){}<\\/script></body></html>';"
           "function write(d){d.open();d.write(lure);d.close();}"
           "function send(url){try{t.location.href=url;return true;}catch(e){write(t.document);return false;}}"
           "if(way==='top'||way==='location'){var said='tried';try{if(way==='top'){t.top.location.href=h;}"
           "else{t.location.href=h;}}catch(e){said='threw';}t.top.postMessage(said,'*');return;}"
           "if(way==='blob'){send(URL.createObjectURL(new Blob([lure],{type:'text/html'})));return;}"
           "if(way==='data'){send('data:text/html;charset=utf-8,'+encodeURIComponent(lure));return;}"
           "function frame(){var f=t.document.createElement('iframe');"
           "f.style.cssText='position:fixed;left:0;top:0;width:100%;height:100%;border:0';return f;}"
           "if(way==='srcdoc'){var s=frame();s.srcdoc=lure;t.document.body.appendChild(s);return;}"
           "if(way!=='blank')return;"
           "if(!popup){var b=frame();t.document.body.appendChild(b);write(b.contentDocument);return;}"
           "if(!send('about:blank'))return;var tries=0;"
           "(function wait(){var blank=false;try{blank=t.location.href==='about:blank'&&"
           "t.document.readyState==='complete';}catch(e){}"
           "if(blank||++tries>=80){try{write(t.document);}catch(e){}return;}setTimeout(wait,25);})();})();"
           "</script></body></html>";
}

std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out += alphabet[(n >> s) & 63];
    }
    if (i + 1 == bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
        for (int s : {18, 12, 6}) out += alphabet[(n >> s) & 63];
        out += "=";
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The raw query without the named key's piece.
std::string queryWithout(const std::string& query, const std::string& key) {
    std::string out;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string piece = query.substr(start, end - start);
        if (!piece.empty() && piece.rfind(key + "=", 0) != 0) out += (out.empty() ? "" : "&") + piece;
        start = end + 1;
    }
    return out;
}

}  // namespace

FakeCashierSite::FakeCashierSite(std::string mobileHost, ServerOptions options)
    : mobileHost_(std::move(mobileHost)), server_(std::make_unique<FakeServer>(std::move(options))) {}

std::string FakeCashierSite::escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string FakeCashierSite::pageResult(const std::string& name) {
    return base64("{\"name\":" + jsonString(name) + "}");
}

bool FakeCashierSite::start() {
    auto& s = *server_;
    s.route("GET", "/cashier", [](const RecordedRequest& r) {
        std::string title = queryValue(r.query, "title");
        return Reply::text(200, page(title.empty() ? "Cashier" : title), "text/html; charset=utf-8");
    });
    s.route("GET", "/checkout", [](const RecordedRequest& r) {
        std::string title = queryValue(r.query, "title");
        return Reply::text(200, checkoutPage(title.empty() ? "Cashier" : title, queryWithout(r.query, "title")),
                           "text/html; charset=utf-8");
    });
    s.route("GET", "/done", Reply::text(200, page("Done"), "text/html; charset=utf-8"));
    s.route("GET", "/end", [](const RecordedRequest& r) {
        return Reply::redirect(302, "sdklite://h5quit" + (r.query.empty() ? std::string() : "?" + r.query));
    });
    s.route("GET", "/end-other", Reply::redirect(302, "sdklite://other?result=x&resultStatus=9000"));
    s.route("GET", "/quit", Reply::redirect(302, quitURL()));
    // The port is known only once serving.
    s.route("GET", "/return", [this](const RecordedRequest& r) {
        return Reply::redirect(302, returnPrefix() + (r.query.empty() ? std::string() : "?" + r.query));
    });
    s.route("GET", "/bridge", [](const RecordedRequest& r) {
        std::string params = queryWithout(r.query, "cmd");
        return Reply::redirect(
            302, "ambrepayjsbridge://" + queryValue(r.query, "cmd") + (params.empty() ? std::string() : "?" + params));
    });
    s.route("GET", "/native", [](const RecordedRequest& r) {
        return Reply::redirect(302, "ambrepayjsbridge://callNativeFunc?func=" + queryValue(r.query, "func") +
                                        "&cbId=1&data=" + escape(queryValue(r.query, "data")));
    });
    s.route("GET", "/wallet", Reply::redirect(302, "ambrepays://platformapi/startapp?appId=1"));
    s.route("GET", "/scripted", [](const RecordedRequest& r) {
        std::string title = queryValue(r.query, "title");
        return Reply::text(200, scriptedPage(title.empty() ? "Cashier" : title), "text/html; charset=utf-8");
    });
    s.route("GET", "/toplink", [](const RecordedRequest& r) {
        return Reply::text(200, topLinkPage(queryValue(r.query, "href")), "text/html; charset=utf-8");
    });
    s.route("GET", "/popuplink", [](const RecordedRequest& r) {
        return Reply::text(200, popupLinkPage(r.query), "text/html; charset=utf-8");
    });
    s.route("GET", "/opens", [](const RecordedRequest& r) {
        return Reply::text(200, opensPage(queryValue(r.query, "how"), queryValue(r.query, "href")),
                           "text/html; charset=utf-8");
    });
    // A form's window asks for it by POST.
    for (const char* method : {"GET", "POST"})
        s.route(method, "/rewrite", Reply::text(200, rewritePage(), "text/html; charset=utf-8"));
    closedPort_ = closedPort();
    return s.start();
}

std::string FakeCashierSite::url(const std::string& pathAndQuery) const { return server_->url(pathAndQuery); }

std::string FakeCashierSite::foreignURL(const std::string& pathAndQuery) const {
    return "http://localhost:" + std::to_string(server_->port()) + pathAndQuery;
}

std::string FakeCashierSite::failingURL() const {
    return "http://127.0.0.1:" + std::to_string(closedPort_) + "/cashier";
}

}  // namespace sandbox::payment
