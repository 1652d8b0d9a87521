// The kit's bundle, arrow, texts and labels, read from the generated bundle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/ProgramPath.h"
#include "uikit/refresh/RefreshTestSupport.h"
#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshConst.h"

using namespace ZQRefreshConst;

namespace {

using namespace NSBundle_ZQRefresh;

// The thirteen keys each language table must hold; a key added to the tables is checked only once
// it is listed here.
const std::vector<const char*> kTextKeys = {
    ZQRefreshHeaderIdleText,           ZQRefreshHeaderPullingText,        ZQRefreshHeaderRefreshingText,
    ZQRefreshAutoFooterIdleText,       ZQRefreshAutoFooterRefreshingText, ZQRefreshAutoFooterNoMoreDataText,
    ZQRefreshBackFooterIdleText,       ZQRefreshBackFooterPullingText,    ZQRefreshBackFooterRefreshingText,
    ZQRefreshBackFooterNoMoreDataText, ZQRefreshHeaderLastTimeText,       ZQRefreshHeaderDateTodayText,
    ZQRefreshHeaderNoneLastDateText,
};

using RefreshTextsTest = RefreshTest;

// A plain TEST: the choice is made from the argument, so neither fixture nor bundle is needed.
// "zh-HK" and "zh-TW" do not say "Hans" and so fall to zh-Hant, while "fr-FR" and "ja" fall to en.
TEST(RefreshLanguage, ChosenFromTheFirstPreferredLanguage) {
    const struct {
        const char* preferred;
        const char* chosen;
    } cases[] = {
        {"zh-Hans-CN", "zh-Hans"},
        {"zh-Hans", "zh-Hans"},
        {"zh-HK", "zh-Hant"},
        {"zh-TW", "zh-Hant"},
        {"zh-Hant-TW", "zh-Hant"},
        {"en-GB", "en"},
        {"en", "en"},
        {"fr-FR", "en"},
        {"ja", "en"},
        {"", "en"},
    };
    for (const auto& c : cases) EXPECT_EQ(languageForPreferredLanguage(c.preferred), c.chosen) << c.preferred;
}

TEST_F(RefreshTextsTest, EveryLanguageTableHoldsAllThirteenKeys) {
    for (const char* language : {"en", "zh-Hans", "zh-Hant"}) {
        // Opens each language folder as a bundle of its own, past the kit's cached language
        // choice, so one test can read all three tables.
        auto table = NSBundle::bundleWithPath(bundlePath() + "/ZQSDK.bundle/ZQRefresh.bundle/" + language + ".lproj");
        ASSERT_NE(table, nullptr) << language;
        for (const char* key : kTextKeys) {
            const std::string text = table->localizedStringForKeyValueTable(key, "", "");
            // A lookup that finds nothing answers with the key, so a text equal to its key would
            // mean a missing entry.
            EXPECT_NE(text, key) << language << " " << key;
            EXPECT_FALSE(text.empty()) << language << " " << key;
        }
    }
}

TEST_F(RefreshTextsTest, TheLanguageIsChosenOncePerProcess) {
    preferLanguage("zh-Hant-HK");
    // This first lookup fixes the language. The next preference is therefore ignored until
    // resetCachesForTesting, which plays the part of a new launch.
    const std::string traditional = ZQ_localizedStringForKey(ZQRefreshHeaderIdleText);
    preferLanguage("en-US");
    EXPECT_EQ(ZQ_localizedStringForKey(ZQRefreshHeaderIdleText), traditional) << "no change until the next launch";
    resetCachesForTesting();
    const std::string english = ZQ_localizedStringForKey(ZQRefreshHeaderIdleText);
    EXPECT_NE(english, traditional);
    EXPECT_EQ(english, "Pull down to reload");
}

TEST_F(RefreshTextsTest, TheMainBundleOverridesAndMissingKeysGiveTheKey) {
    preferLanguage("en");
    // Overrides a single key in the main bundle, so the next lines can tell the sources apart: the
    // idle text comes from here, the pulling text still from the kit, and an unknown key gives the
    // default, or itself when there is none.
    writeBundleFile("en.lproj/Localizable.strings", "\"ZQRefreshHeaderIdleText\" = \"Our own words\";\n");
    EXPECT_EQ(ZQ_localizedStringForKey(ZQRefreshHeaderIdleText), "Our own words");
    EXPECT_EQ(ZQ_localizedStringForKey(ZQRefreshHeaderPullingText), "Let go to reload");
    EXPECT_EQ(ZQ_localizedStringForKey("NoSuchKey"), "NoSuchKey");
    EXPECT_EQ(ZQ_localizedStringForKeyValue("NoSuchKey", Value("fallback")), "fallback");
}

TEST_F(RefreshTextsTest, TheBundleLiesInTheSdkBundleAndTheArrowIsATemplatePointingDown) {
    auto bundle = ZQ_refreshBundle();
    ASSERT_NE(bundle, nullptr);
    // The kit's bundle must be the nested one: its parent folder is the SDK bundle, not the
    // application.
    EXPECT_EQ(std::filesystem::path(bundle->bundlePath()).parent_path().filename(), "ZQSDK.bundle");
    auto arrow = ZQ_arrowImage();
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->renderingMode(), UIImageRenderingModeAlwaysTemplate);
    EXPECT_EQ(arrow->scale(), 2);
    // Points, not pixels: at scale 2 the image behind 15 x 40 is 30 x 80 pixels.
    EXPECT_EQ(arrow->size(), CGSizeMake(15, 40));
    // Compares pointers, so an equal image read a second time would fail.
    EXPECT_EQ(ZQ_arrowImage(), arrow) << "read once";
}

class RefreshTextsWithoutSdkBundleTest : public RefreshTest {
protected:
    // Makes RefreshTest::SetUp delete ZQSDK.bundle from the test application before it resets the
    // caches, so the test below starts without a refresh bundle.
    bool copiesRefreshBundle() const override { return false; }
};

TEST_F(RefreshTextsWithoutSdkBundleTest, TheBundleIsLookedForAtTheTopLevel) {
    EXPECT_EQ(ZQ_refreshBundle(), nullptr);
    EXPECT_EQ(ZQ_arrowImage(), nullptr);
    EXPECT_EQ(ZQ_localizedStringForKey(ZQRefreshHeaderIdleText), ZQRefreshHeaderIdleText);
    // Forgets what the lookups above have cached, so the next one searches again and can meet the
    // copied bundle.
    resetCachesForTesting();
    std::filesystem::copy(std::filesystem::path(pathFromProgram(UIKIT_RESOURCE_DIR)) / "ZQSDK.bundle/ZQRefresh.bundle",
                          std::filesystem::path(bundlePath()) / "ZQRefresh.bundle",
                          std::filesystem::copy_options::recursive);
    auto bundle = ZQ_refreshBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(std::filesystem::path(bundle->bundlePath()).parent_path(), std::filesystem::path(bundlePath()));
    EXPECT_NE(ZQ_arrowImage(), nullptr);
}

TEST_F(RefreshTextsTest, TheLabelFactoryAndTheTextWidth) {
    auto label = UILabel_ZQRefresh::ZQ_label();
    EXPECT_EQ(label->font()->pointSize(), 14);
    EXPECT_EQ(label->font()->weight(), UIFont::boldSystemFontOfSize(14)->weight());
    CGFloat r, g, b, a;
    ASSERT_TRUE(label->textColor()->getRedGreenBlueAlpha(&r, &g, &b, &a));
    // 90.0 / 255.0, the grey that ZQ_label sets.
    EXPECT_DOUBLE_EQ(r, 0.35294117647058826);
    EXPECT_DOUBLE_EQ(g, 0.35294117647058826);
    EXPECT_DOUBLE_EQ(b, 0.35294117647058826);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(label->textAlignment(), NSTextAlignmentCenter);
    EXPECT_EQ(label->autoresizingMask(), UIViewAutoresizingFlexibleWidth);

    EXPECT_EQ(UILabel_ZQRefresh::ZQ_textWith(*label), 0.0) << "no text";
    label->setText(Value(""));
    EXPECT_EQ(UILabel_ZQRefresh::ZQ_textWith(*label), 0.0);
    label->setText(Value("Reloading"));
    const CGFloat one = UILabel_ZQRefresh::ZQ_textWith(*label);
    EXPECT_GT(one, 30);
    label->setText(Value("Reloading Reloading Reloading Reloading Reloading Reloading Reloading"));
    // Seven words and six spaces on one line are wider than six single words; wrapped text would
    // be only about as wide as its longest line.
    EXPECT_GT(UILabel_ZQRefresh::ZQ_textWith(*label), 6 * one) << "one line, never wrapped";
}

}  // namespace
