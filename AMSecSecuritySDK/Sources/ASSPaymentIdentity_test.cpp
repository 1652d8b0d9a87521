// The payment SDK's view of the device identity: the identifier, the failure
// texts it must not keep, a queued token task and the key id held now.
#include "AMSecSecuritySDK/Sources/ASSPaymentIdentity.h"

#include "AMSecSecuritySDK/Sources/AMSecTestSupport.h"

namespace {

class ASSPaymentIdentityTest : public AMSecTest {
protected:
    void TearDown() override {
        AMPayServices::setDeviceIdentity(nullptr);
        StartupSequence::shared().resetForTesting();
        AMSecTest::TearDown();
    }
};

TEST_F(ASSPaymentIdentityTest, AnswersForTheDeviceAndMarksFailureTexts) {
    StartupSequence& startup = StartupSequence::shared();
    startup.resetForTesting();
    ASSPaymentIdentity::addStartupStep(startup);
    startup.run();
    auto identity = AMPayServices::deviceIdentity();
    ASSERT_TRUE(std::dynamic_pointer_cast<ASSPaymentIdentity>(identity));

    const std::string kdid = identity->kdid();
    EXPECT_EQ(kdid, KDDevice::kdid());
    EXPECT_EQ(kdid.size(), 24u);
    EXPECT_FALSE(identity->isFailureText(kdid));
    for (char c : {'f', 'e', 'd'}) EXPECT_TRUE(identity->isFailureText(std::string(24, c))) << c;

    // The task is queued, not waited for; its report reaches the gateway.
    identity->initToken(0, D({{"tid", "TID-P"}, {"userid", ""}}));
    ASSERT_TRUE(runUntil([&] { return gateway.callCount() >= 1; }, 30));
    EXPECT_NE(gateway.calls().back().requestJSON.find(R"("IC1":"TID-P")"), std::string::npos);
    // The report's reply may still change the token between two reads: the
    // identity answers the key id the token holds once it has settled.
    std::string keyId;
    EXPECT_TRUE(runUntil(
        [&] {
            keyId = identity->tokenKeyId();
            return !keyId.empty() && Value(keyId) == ASSSecureSdk::getTokenResult()->vkeyid();
        },
        30))
        << keyId << " against " << ASSSecureSdk::getTokenResult()->vkeyid().description();
}

}  // namespace
