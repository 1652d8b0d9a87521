/*
 * Hands the stored update address to the system, with a log line in place of an error result when
 * that cannot be done.
 */
#include "channel/screens/ZQUpdateView.h"

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ZQSdkInitUtil.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplication.h"

void ZQUpdateView::goToUrl() {
    // Read on each tap, so an address that changes while the view is up is the one used.
    const Value url = ZQSdkInitUtil::sharedInstance()->updateUrl();
    if (!NSString_URLEncode::isUpdateURL(url)) {
        NSLog("ZQUpdateView: no update address to open");
        return;
    }
    if (!UIApplication::sharedApplication()->openURL(NSURL::URLWithString(url.str())))
        NSLog("ZQUpdateView: the update address could not be opened");
}

// The name in quotes is how the nib's button reaches the method, so the two must stay in step.
RT_REGISTER(ZQUpdateView, RT_OP("goToUrl", &ZQUpdateView::goToUrl));
RT_CLASS_DEFINED(ZQUpdateView)
