/*
 * Registers small HTML pages on a FakeServer for driving a web view. Most routes are handlers that
 * read their parameters with queryValue() for each request and build the reply with page() and
 * html(); results are reported through the document title or posted messages, where a test can
 * read them. Text from the query is escaped for the place it lands in, by scriptText() for script
 * strings and by a quote replacement for attributes.
 */
#include "sandbox/WebTestPages.h"

#include <cstdlib>

namespace sandbox {

namespace {

// Decodes in one pass, so decoded output is not decoded again: "%2541" gives "%41", not "A". A
// percent sign with fewer than two characters after it is kept as it is.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            // "%41" passes "41" to strtol in base 16, giving 65, the letter A.
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Escapes a text for a single-quoted script string inside HTML.
std::string scriptText(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Without the backslash a quote in the text would end the script string early.
        if (c == '\\' || c == '\'') out += '\\';
        // A literal "</script>" would close the script element even inside a string, because the
        // HTML parser runs first. As \x3c it is harmless to that parser and still reads as "<" in
        // the script.
        if (c == '<') {
            out += "\\x3c";
            continue;
        }
        out += c;
    }
    return out;
}

Reply html(const std::string& body, int status = 200) { return Reply::text(status, body, "text/html; charset=utf-8"); }

std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
           "</body></html>";
}

}  // namespace

std::string queryValue(const std::string& query, const std::string& key) {
    size_t pos = 0;
    // The last pair sets `amp` to the query's size, so `pos` becomes size + 1 and the loop ends.
    // For "n=3&name=h" (10 characters) `pos` goes 0, 4, 11.
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(pos, amp - pos);
        size_t eq = pair.find('=');
        // Names are decoded before comparing, and the first match wins. Without "=" `eq` is npos,
        // so the whole piece counts as the name.
        if (percentDecoded(pair.substr(0, eq)) == key)
            return eq == std::string::npos ? "" : percentDecoded(pair.substr(eq + 1));
        pos = amp + 1;
    }
    return "";
}

void addWebTestPages(FakeServer& server) {
    server.route("GET", "/page", [](const RecordedRequest& r) {
        std::string title = queryValue(r.query, "title");
        return html(page(title.empty() ? "Page A" : title, "<p>page</p>"));
    });
    server.route("GET", "/messages", [](const RecordedRequest& r) {
        std::string name = scriptText(queryValue(r.query, "name"));
        // Going through atoi leaves only a number in the script; text that is no number becomes 0,
        // and just "done" is posted.
        std::string n = std::to_string(std::atoi(queryValue(r.query, "n").c_str()));
        // A handler that is not registered makes postMessage throw, and the catch block turns that
        // into the title.
        return html(page("messages", "<script>try{var h=window.webkit.messageHandlers['" + name + "'];for(var i=0;i<" +
                                         n +
                                         ";i++)h.postMessage(i);h.postMessage('done');}catch(e){document.title="
                                         "'no handler';}</script>"));
    });
    server.route("GET", "/link", [](const RecordedRequest& r) {
        std::string to = queryValue(r.query, "to");
        std::string escaped;
        // The address sits in a double-quoted attribute, which a bare double quote would end.
        for (char c : to) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
        return html(page("link", "<a id=\"l\" href=\"" + escaped +
                                     "\">go</a><script>window.addEventListener('load',function(){"
                                     "document.getElementById('l').click();});</script>"));
    });
    server.route("GET", "/script-nav", [](const RecordedRequest& r) {
        return html(page("script-nav", "<script>window.addEventListener('load',function(){location.href='" +
                                           scriptText(queryValue(r.query, "to")) + "';});</script>"));
    });
    server.route("GET", "/iframe", [](const RecordedRequest& r) {
        std::string to = queryValue(r.query, "to");
        std::string escaped;
        for (char c : to) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
        return html(page("iframe", "<iframe src=\"" + escaped + "\"></iframe>"));
    });
    server.route("GET", "/redirect",
                 [](const RecordedRequest& r) { return Reply::redirect(302, queryValue(r.query, "to")); });
    server.route("GET", "/alert", [](const RecordedRequest& r) {
        return html(page("alert", "<script>alert('" + scriptText(queryValue(r.query, "text")) +
                                      "');document.title='after alert';</script>"));
    });
    server.route("GET", "/open", [](const RecordedRequest&) {
        return html(page("open",
                         "<script>var w=window.open('/page');document.title='opened:'+(w===null?'null':"
                         "'window');</script>"));
    });
    server.route("GET", "/slow", [](const RecordedRequest&) {
        Reply reply = html(page("slow", "<p>late</p>"));
        // The delay is part of the reply, so the handler itself returns at once.
        reply.delay = std::chrono::milliseconds(3000);
        return reply;
    });
    server.route("GET", "/broken", html(page("Broken", "<p>server error</p>"), 500));
    server.route("GET", "/colour", [](const RecordedRequest& r) {
        // The full height lets the colour cover the whole view instead of the height of the empty
        // body.
        return html(page("colour", "<style>html,body{margin:0;height:100%;background:" +
                                       scriptText(queryValue(r.query, "c")) + "}</style>"));
    });
    server.route("GET", "/tap", [](const RecordedRequest&) {
        // No margin and full height let a click anywhere reach the page; clientX and clientY count
        // from the corner of the viewport.
        return html(page("tap",
                         "<style>html,body{margin:0;height:100%}</style><script>document.addEventListener("
                         "'click',function(e){document.title='tapped '+e.clientX+','+e.clientY;});</script>"));
    });
    server.route("*", "/record", Reply::text(200, "recorded"));
}

}  // namespace sandbox
