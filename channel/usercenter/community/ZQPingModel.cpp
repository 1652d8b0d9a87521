/*
 * Builds comment models from a reply's rows through the mapping kit and works out how tall a
 * comment's head is.
 */
#include "channel/usercenter/community/ZQPingModel.h"

#include "channel/core/NSObject+ZQKeyValue.h"
#include "channel/core/NSString+URLEncode.h"
#include "platform/ui/UIScreen.h"

Value ZQPingModel::kv_replacedKeyFromPropertyName() { return Value::dictionary({{"Id", "id"}}); }

std::vector<std::shared_ptr<ZQPingModel>> ZQPingModel::modelsOfList(const Value& lists) {
    std::vector<std::shared_ptr<ZQPingModel>> models;
    if (!lists.isArray()) return models;
    const Value mapped = NSObject_ZQKeyValue::kv_objectArrayWithKeyValuesArray(staticClass(), lists);
    // Entries that did not become a model are dropped, so an index here may differ from the row's
    // index in the reply.
    for (size_t i = 0; i < mapped.count(); ++i)
        if (auto model = std::dynamic_pointer_cast<ZQPingModel>(mapped[i].obj())) models.push_back(model);
    return models;
}

double ZQPingModel::headH() {
    // Zero means not measured yet; a later change of content does not trigger a new measurement.
    // On a screen 390 wide the text is measured at 358.
    if (headH_ != 0) return headH_;
    const CGFloat width = UIScreen::mainScreen()->bounds().size.width - 32;
    headH_ = NSString_URLEncode::getHeightWithTextWidthFont(content(), width, 13) + 147.5;
    return headH_;
}

RT_REGISTER(ZQPingModel, RT_CLASS_OP("kv_replacedKeyFromPropertyName", &ZQPingModel::kv_replacedKeyFromPropertyName));
RT_CLASS_DEFINED(ZQPingModel)
