// The refresh kit's tests: the kit's fixture (375 x 667 at scale 2, the
// generated refresh bundle inside the SDK bundle), the kit's caches fresh
// for each test, and a 600-point table in a shown window that a held finger
// drags (test code only).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/ui/UITableView.h"
#include "uikit/refresh/NSBundle+ZQRefresh.h"
#include "uikit/widgets/KitTestSupport.h"

class RefreshTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        if (!copiesRefreshBundle()) std::filesystem::remove_all(std::filesystem::path(bundlePath()) / "ZQSDK.bundle");
        NSBundle_ZQRefresh::resetCachesForTesting();
    }
    void TearDown() override {
        NSBundle::setPreferredLanguagesSource([] { return DeviceProfile::shared()->preferredLanguages(); });
        if (driver().isHolding()) driver().cancel();
        table.reset();
        window.reset();
        NSBundle_ZQRefresh::resetCachesForTesting();
        KitTest::TearDown();
    }
    virtual bool copiesRefreshBundle() const { return true; }
    // The first preferred language from now on (the kit reads it once).
    void preferLanguage(const std::string& language) {
        NSBundle::setPreferredLanguagesSource([language] { return std::vector<std::string>{language}; });
    }

    // Rows of 50 points: the table sizes its content from them in layout.
    struct Rows : UITableViewDataSource {
        int64_t count = 0;
        int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override { return count; }
        std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPathRef&) override {
            auto cell = make<UITableViewCell>();
            cell->initWithStyleReuseIdentifier(UITableViewCellStyleDefault, Value("row"));
            return cell;
        }
    };
    void makeTable(CGFloat contentHeight) {
        window = makeShownWindow();
        table = makeView<UITableView>(CGRectMake(0, 0, 375, 600));
        table->setRowHeight(50);
        table->setDataSource(rows);
        window->addSubview(table);
        setContentHeight(contentHeight);
    }
    // A multiple of 50.
    void setContentHeight(CGFloat height) {
        rows->count = int64_t(height / 50);
        table->reloadData();
        table->setContentSize(CGSizeMake(375, height));
    }
    // Holds a finger on the table and drags it a little, so the table is dragging.
    void hold() {
        ASSERT_TRUE(driver().pressAt(CGPointMake(100, 200)));
        ASSERT_TRUE(driver().moveTo(CGPointMake(100, 230)));
        ASSERT_TRUE(table->isDragging());
    }
    void scrollTo(CGFloat offsetY) { table->setContentOffset(CGPointMake(0, offsetY)); }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};
