/*
 * Picks the source of a view's picture: the URL test comes first, so a name given beside a valid
 * URL serves only as the placeholder, and a name alone is shown directly.
 */
#include "channel/views/UIImageView+ZQExtension.h"

#include "channel/core/NSString+URLEncode.h"
#include "imagekit/web/UIImageView+ZQWebImage.h"
#include "platform/ui/UIImageView.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace UIImageView_ZQExtension {

void setGameIconWithUrlStrPlaceIcon(const std::shared_ptr<UIImageView>& view, const Value& urlText,
                                    const Value& placeholderName) {
    if (!view) return;
    const bool named = placeholderName.isString() && !placeholderName.str().empty();
    if (NSString_URLEncode::isURL(urlText)) {
        Value url = Value::url(urlText.str());
        auto placeholder = named ? UIImage_ZQColor::sdkImageNamed(placeholderName.str()) : nullptr;
        // A null placeholder still replaces what the view shows, so an old picture does not stay
        // up while the new one loads.
        UIImageView_ZQWebImage::ZQ_setImageWithURLPlaceholder(view, url, placeholder);
    } else if (named) {
        // A load still in flight for the view would replace this image when it ends.
        UIImageView_ZQWebImage::ZQ_cancelCurrentImageRequest(view);
        view->setImage(UIImage_ZQColor::sdkImageNamed(placeholderName.str()));
    }
}

}  // namespace UIImageView_ZQExtension
