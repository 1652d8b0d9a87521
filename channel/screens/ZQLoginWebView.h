// ZQLoginWebView: a web page inside the login card (the anti-addiction rules,
// the real-name reward) with a title, a back button that removes it, and a
// "more" button that opens the page in the system browser.
//
// Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/webkit/UIWebView.h"

class ZQLoginWebView : public UIView, public UIWebViewDelegate {
    RT_CLASS_DECLARED(ZQLoginWebView, UIView)
    RT_PROPERTY_WEAK(UIWebView, webView, setWebView)
    RT_PROPERTY_WEAK(UIButton, moreBtn, setMoreBtn)
    RT_PROPERTY_WEAK(UILabel, titleL, setTitleL)

public:
    const Value& url() const { return url_; }
    const Value& name() const { return name_; }
    bool isShowMore() const { return isShowMore_; }
    // Loads the page.
    void setUrl(const Value& url);
    void setName(const Value& name);
    void setIsShowMore(bool show);

    void awakeFromNib() override;
    void goBack();
    void doMoreBtnClick();

    void webViewDidStartLoad(UIWebView&) override;
    void webViewDidFailLoadWithError(UIWebView&, const Value&) override;

private:
    Value url_, name_;
    bool isShowMore_ = false;
};
