/*
 * Carries out the choice of a preset, a typed amount and a pay way on views the caller passes in.
 * No choice is stored here: the caller hands over its current button and has to record the new
 * one, and the returned amount, before the next call. A preset is tied to its button by the tag,
 * an offset into one price list that serves both the tap and the payment. At payment a chosen
 * button wins over the text, so the caller must drop it once the player types.
 */
#include "channel/screens/ZQAmountPicker.h"

#include <regex>

#include "channel/views/DUVMessage.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "channel/views/UIView+Extension.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/NeverDestroyed.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace ZQAmountPicker {

namespace {

constexpr const char* kSelectedMark = "quo_pay_btnSelectedBg.png";
constexpr const char* kNormalMark = "quo_pay_btnNormalBg.png";

// The preset a button's tag names, if any.
std::optional<size_t> presetIndex(const std::shared_ptr<UIButton>& button) {
    // Tag 13 gives 3, the amount "100"; tags 9 and 16 give -1 and 6 and name no preset. The
    // subtraction is signed so that a tag below the first is caught.
    const int64_t index = button->tag() - kFirstPriceTag;
    if (index < 0 || index >= static_cast<int64_t>(prices().size())) return std::nullopt;
    return static_cast<size_t>(index);
}

}  // namespace

const std::vector<std::string>& prices() {
    // The order fixes which tag means which amount, and preparePresets frames six tags, so a
    // change in the number of prices has to be made there too.
    static const NeverDestroyed<std::vector<std::string>> prices(
        std::vector<std::string>{"10", "30", "50", "100", "500", "1000"});
    return *prices;
}

bool isValidAmount(const Value& text) {
    if (!text.isString()) return false;
    // The whole text must match: "0.5" and "120" pass, while "007", "5.", "1.25" and a ninth
    // integer digit fail, which makes 99999999.9 the largest amount.
    static const NeverDestroyed<std::regex> amount("(0|[1-9][0-9]{0,7})(\\.[0-9])?");
    const std::string typed = text.str().str();
    if (!std::regex_match(typed, *amount)) return false;
    // The pattern still lets "0" and "0.0" through; asking for one nonzero digit rejects them
    // without converting to a number.
    return typed.find_first_of("123456789") != std::string::npos;  // above 0
}

void setBorder(const std::shared_ptr<UIButton>& button, bool selected) {
    if (!button) return;
    auto colour = selected ? UIColor_XTExtention::colorWithHexString("#6137E7")
                           : UIColor::colorWithRedGreenBlueAlpha(220 / 255.0, 220 / 255.0, 220 / 255.0, 1);
    button->layer()->setBorderColor(colour->CGColor());
    button->layer()->setBorderWidth(1);
}

std::shared_ptr<UIButton> preparePresets(const std::shared_ptr<UIView>& priceView) {
    if (!priceView) return nullptr;
    // Covers tags 10 to 15. A tag that is absent or is not a button casts to null, which setBorder
    // skips.
    for (int64_t tag = kFirstPriceTag; tag < kFirstPriceTag + 6; ++tag)
        setBorder(std::dynamic_pointer_cast<UIButton>(priceView->viewWithTag(tag)), tag == kFirstPriceTag);
    return std::dynamic_pointer_cast<UIButton>(priceView->viewWithTag(kFirstPriceTag));
}

void showHead(const std::shared_ptr<UIImageView>& icon, const Value& avatar, const std::shared_ptr<UILabel>& nameLabel,
              const Value& name) {
    if (icon) UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(icon, avatar, Value("zq_noPic.png"));
    if (nameLabel) nameLabel->setText(name);
}

void shadePanels(std::initializer_list<std::shared_ptr<UIView>> panels) {
    for (const auto& panel : panels)
        if (panel) UIView_Extension::setShadowWithCornerRadiusShadowRadiusShadowOffset(*panel, 5, 5, CGSizeMake(0, 0));
}

std::optional<std::string> choosePreset(const std::shared_ptr<UIButton>& button,
                                        const std::shared_ptr<UIButton>& chosen,
                                        const std::shared_ptr<UITextField>& field) {
    // Runs before the checks below, so tapping the preset already chosen still empties the field
    // and ends editing, though nothing is returned.
    if (field) {
        if (field->isEditing()) field->resignFirstResponder();
        if (field->text().isString() && !field->text().str().empty()) field->setText(Value(""));
    }
    if (!button || button == chosen) return std::nullopt;
    const auto index = presetIndex(button);
    // Leaves before any frame moves, so a button with a foreign tag keeps the old choice outlined.
    if (!index) return std::nullopt;
    setBorder(button, true);
    // `chosen` may be null, as after a typed amount; then there is no frame to take back.
    setBorder(chosen, false);
    return prices()[*index];
}

bool choosePayWay(const std::shared_ptr<UIButton>& button, const std::shared_ptr<UIButton>& current,
                  const std::shared_ptr<UIButton>& ambrepayBtn, const std::shared_ptr<UIImageView>& ambrepayIcon,
                  const std::shared_ptr<UIImageView>& wxIcon) {
    if (!button || button == current) return false;
    button->setSelected(true);
    if (current) current->setSelected(false);
    // Any button other than `ambrepayBtn` counts as the second way, and the two marks are set as
    // opposites.
    const bool ambrepay = button == ambrepayBtn;
    if (ambrepayIcon) ambrepayIcon->setImage(UIImage_ZQColor::sdkImageNamed(ambrepay ? kSelectedMark : kNormalMark));
    if (wxIcon) wxIcon->setImage(UIImage_ZQColor::sdkImageNamed(ambrepay ? kNormalMark : kSelectedMark));
    return true;
}

std::optional<Value> amountToPay(const std::shared_ptr<UIButton>& chosen, const std::shared_ptr<UITextField>& field,
                                 const Value& current, const std::shared_ptr<UIView>& view) {
    if (chosen) {
        const auto index = presetIndex(chosen);
        // `current` goes out without the validity check, which covers typed text alone.
        return index ? Value(prices()[*index]) : current;
    }
    // A missing field gives an empty Value, which isValidAmount refuses as no string, so it ends
    // in the toast like a bad amount.
    const Value typed = field ? field->text() : Value();
    if (isValidAmount(typed)) return typed;
    DUVMessage::showMessageWithSuperView(Value("请输入有效金额"), view);
    return std::nullopt;
}

}  // namespace ZQAmountPicker
