/*
 * Turns rows of a reply into comment models and sends what was typed in a comment bar. A page
 * takes the text with takeText, which also empties the bar, and passes it to commit, which posts
 * it and shows the outcome on that page. Nothing is stored here between calls.
 */
#include "channel/usercenter/community/ZQPingComments.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/views/DUVMessage.h"

namespace ZQPingComments {

std::shared_ptr<ZQInputView> makeInputBar(const std::shared_ptr<ZQInputViewDelegate>& page) {
    auto bar = make<ZQInputView>();
    bar->init();
    bar->setDelegate(page);
    return bar;
}

Value modelOfRow(const Value& row) {
    // Wrapping the row in an array of one applies the list's own filter, so a row that gives no
    // model becomes nil.
    auto models = ZQPingModel::modelsOfList(Value::array({row}));
    return models.empty() ? Value() : Value::object(models.front());
}

std::shared_ptr<ZQPingModel> modelAt(const std::vector<Value>& rows, size_t row) {
    if (row >= rows.size()) return nullptr;
    return rows[row].as<ZQPingModel>();
}

std::string takeText(ZQInputView& bar) {
    // Copied before the bar is cleared, or the text would be lost.
    const std::string text = bar.plainText();
    bar.clearText();
    return text;
}

void commit(const std::shared_ptr<UIViewController>& page, const std::string& text, const std::optional<Value>& pid) {
    auto share = ShareVale::sharedInstance();
    std::vector<std::pair<Value, Value>> entries = {{Value("gid"), share->gameID()},
                                                    {Value("username"), share->userName()},
                                                    {Value("appid"), share->appID()},
                                                    {Value("content"), Value(text)}};
    // Without a value the key "pid" is left out altogether, not sent empty.
    if (pid) entries.emplace_back(Value("pid"), *pid);
    entries.emplace_back(Value("cpsId"), share->chanelid());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Sdkcomments/commit", Value::dictionaryFromEntries(std::move(entries)),
        [page](const Value& reply) {
            // The server's word either way; a refusal that says nothing is not silent.
            const bool posted = reply.isDictionary() && reply["a"].integerValue() == 1;
            DUVMessage::showMessageWithSuperView(
                posted ? NSString_URLEncode::textValue(reply["b"]) : ZQSuPages::refusalMessage(reply), page->view());
        },
        [page](const Value&) { DUVMessage::showMessageWithSuperView(Value("服务器错误"), page->view()); });
}

}  // namespace ZQPingComments
