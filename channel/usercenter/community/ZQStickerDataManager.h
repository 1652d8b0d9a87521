// ZQStickerDataManager: the emoji keyboard's fixed list of 37 face emoji,
// kept escape-coded (dataSource) and decoded once into ZQEmoji entries
// (allEmojis) when the shared instance is made.
//
// The shared instance is made once under a once-only guard and never
// changed afterwards, so it may be read from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channel/usercenter/community/ZQEmoji.h"

class ZQStickerDataManager : public NSObject {
    RT_CLASS_DECLARED(ZQStickerDataManager, NSObject)

public:
    static std::shared_ptr<ZQStickerDataManager> sharedInstance();

    // The 37 entries as backslash-u escapes of their UTF-16 units.
    static const std::vector<std::string>& dataSource();
    const std::vector<std::shared_ptr<ZQEmoji>>& allEmojis() const { return allEmojis_; }

    void initEmojis();

private:
    std::vector<std::shared_ptr<ZQEmoji>> allEmojis_;
};
