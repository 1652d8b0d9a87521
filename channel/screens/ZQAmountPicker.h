// ZQAmountPicker: the amount and pay-way choice the two top-up pages share
// (the platform coins' ZQSuPtbVC and the user centre's wallet ZQSuWalletVC):
// six preset buttons tagged from kFirstPriceTag in a panel, a free amount
// field, two pay-way buttons with their marks, and the head with the
// player's image and name. The pages keep their outlets and state; these
// functions do what both do with them.
//
// A free amount is a decimal above 0 with at most one decimal digit;
// anything else toasts "请输入有效金额" and sends nothing. Choosing a preset
// clears the free amount; typing one drops the preset.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"

namespace ZQAmountPicker {

constexpr int64_t kFirstPriceTag = 10;

// The preset amounts, in the order of their tags.
const std::vector<std::string>& prices();
// The free amount's check: a decimal above 0 with at most one decimal digit.
bool isValidAmount(const Value& text);

// The preset's frame: purple when chosen, light grey otherwise.
void setBorder(const std::shared_ptr<UIButton>& button, bool selected);
// Frames the presets with the first one chosen and returns it (none when
// the panel lacks it).
std::shared_ptr<UIButton> preparePresets(const std::shared_ptr<UIView>& priceView);
// The head: the player's image (a placeholder until it loads) and name.
void showHead(const std::shared_ptr<UIImageView>& icon, const Value& avatar, const std::shared_ptr<UILabel>& nameLabel,
              const Value& name);
// The panels' rounded shadow, set once at the first layout.
void shadePanels(std::initializer_list<std::shared_ptr<UIView>> panels);

// A preset tapped: the free amount is cleared and left. When the tap picks
// a preset other than `chosen`, the frames move and its amount is returned.
std::optional<std::string> choosePreset(const std::shared_ptr<UIButton>& button,
                                        const std::shared_ptr<UIButton>& chosen,
                                        const std::shared_ptr<UITextField>& field);
// A pay way tapped: true when it differs from `current`; the buttons' states
// and the marks then show it.
bool choosePayWay(const std::shared_ptr<UIButton>& button, const std::shared_ptr<UIButton>& current,
                  const std::shared_ptr<UIButton>& ambrepayBtn, const std::shared_ptr<UIImageView>& ambrepayIcon,
                  const std::shared_ptr<UIImageView>& wxIcon);
// What a pay tap sends: the chosen preset's amount (`current` when its tag
// names none), else the typed text when it is a valid amount; nothing, and
// the toast shown in `view`, when it is not.
std::optional<Value> amountToPay(const std::shared_ptr<UIButton>& chosen, const std::shared_ptr<UITextField>& field,
                                 const Value& current, const std::shared_ptr<UIView>& view);

}  // namespace ZQAmountPicker
