/*
 * Turns escaped surrogate pairs into emoji entries. dataSource spells out the escapes, initEmojis
 * decodes each one and stores the escaped form as text beside the decoded form as image, and
 * sharedInstance runs that step inside its once-only guard, so a caller gets the list already
 * filled.
 */
#include "channel/usercenter/community/ZQStickerDataManager.h"

#include <mutex>

#include "channel/usercenter/community/NSString+emoji.h"
#include "platform/runtime/NeverDestroyed.h"

std::shared_ptr<ZQStickerDataManager> ZQStickerDataManager::sharedInstance() {
    static std::once_flag once;
    static NeverDestroyed<std::shared_ptr<ZQStickerDataManager>> shared;
    std::call_once(once, [] {
        *shared = make<ZQStickerDataManager>();
        (*shared)->initEmojis();
    });
    return *shared;
}

const std::vector<std::string>& ZQStickerDataManager::dataSource() {
    static const NeverDestroyed<std::vector<std::string>> list([] {
        // The low halves after \uD83D, in the keyboard's order.
        const char* const lows[] = {"DE20", "DE29", "DE32", "DE1E", "DE35", "DE30", "DE0B", "DE1D", "DE1C", "DE24",
                                    "DE0D", "DE12", "DE18", "DE1A", "DE37", "DE33", "DE03", "DE05", "DE22", "DE04",
                                    "DE0A", "DE01", "DE06", "DE2D", "DE28", "DE23", "DE21", "DE0C", "DE16", "DE25",
                                    "DE13", "DE0F", "DE2A", "DE31", "DE14", "DE2B", "DE09"};
        std::vector<std::string> out;
        for (const char* low : lows) out.push_back(std::string("\\uD83D\\u") + low);
        return out;
    }());
    return *list;
}

void ZQStickerDataManager::initEmojis() {
    // Clearing first keeps a repeated call from appending the list a second time.
    allEmojis_.clear();
    for (const auto& escaped : dataSource()) {
        auto emoji = make<ZQEmoji>();
        emoji->setText(Value(escaped));
        emoji->setImage(Value(NSString_emoji::emojiImage(escaped)));
        allEmojis_.push_back(emoji);
    }
}

RT_REGISTER(ZQStickerDataManager);
RT_CLASS_DEFINED(ZQStickerDataManager)
