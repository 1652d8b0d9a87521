// ZQPingComments: what the comment list (ZQPingVC) and a comment's replies
// (ZQPingTwoVC) share: their comment bar, their rows as comment models,
// and posting through the bar ("Sdkcomments/commit"; a reply carries the
// comment's id as "pid").
//
// Main thread only; replies arrive on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/usercenter/community/ZQInputView.h"
#include "channel/usercenter/community/ZQPingModel.h"
#include "platform/ui/UIViewController.h"

namespace ZQPingComments {

// A comment bar whose delegate is `page`.
std::shared_ptr<ZQInputView> makeInputBar(const std::shared_ptr<ZQInputViewDelegate>& page);
// A reply's row as the lists keep it: its comment model, or nil.
Value modelOfRow(const Value& row);
// The comment model of `rows` at `row`; none past the end.
std::shared_ptr<ZQPingModel> modelAt(const std::vector<Value>& rows, size_t row);
// The send key's text: the bar's plain text, the bar emptied.
std::string takeText(ZQInputView& bar);
// Posts `text` as a comment, or as a reply to `pid` when one is given. The
// server's "b" whatever its status, or "服务器错误", toasts on `page`, which
// the call keeps until it answers.
void commit(const std::shared_ptr<UIViewController>& page, const std::string& text,
            const std::optional<Value>& pid = std::nullopt);

}  // namespace ZQPingComments
