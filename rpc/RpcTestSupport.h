// A fixture for tests of the RPC client and its users: a fresh device
// (PlatformTest), the fake gateway on HTTPS with the test authority trusted,
// and the client's process-wide objects (default client, reply cache,
// cookie jar) made afresh for each test. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include "platform/net/SecTrust.h"
#include "platform/testing/PlatformTest.h"
#include "rpc/APHTTPCookieStorage.h"
#include "rpc/DTURLCache.h"
#include "rpc/MGRpcClient.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/rpcgateway/RpcGateway.h"

class RpcGatewayTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(sandbox::TestCertificates::shared().caCertFile));
        MGRpcClient::discardDefaultClient();
        DTURLCache::discardSharedCache();
        APHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
        ASSERT_TRUE(gateway.start());
    }
    void TearDown() override {
        EXPECT_TRUE(gateway.faults().empty()) << "first fault: " << gateway.faults().front();
        gateway.stop();
        MGRpcClient::defaultClient()->requestQueue()->waitUntilAllOperationsAreFinished();
        MGRpcClient::discardDefaultClient();
        DTURLCache::discardSharedCache();
        APHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
        SecTrustSetExtraAnchors({});
        PlatformTest::TearDown();
    }

    // A method of the operation type whose result decodes as `returnType`.
    static std::shared_ptr<MGRpcMethod> method(const std::string& operationType,
                                               const std::string& returnType = "@\"NSDictionary\"") {
        auto m = make<MGRpcMethod>();
        m->setOperationType(Value(operationType));
        m->setReturnType(Value(returnType));
        return m;
    }

    // Points the default client's global configuration at a gateway.
    void useGateway(const std::string& url, bool gzip = false) {
        auto config = make<MGRpcConfig>();
        config->setGatewayURL(Value::url(url));
        config->setRequestGZip(gzip);
        config->setNetworkActivityIndicatorVisible(false);
        MGRpcClient::defaultClient()->setConfigForScope(config, MGRpcConfigScopeGlobal);
    }

    // The call's result, or the code of the exception it raised in `code`.
    Value call(const std::shared_ptr<MGRpcMethod>& m, const Value& params, int32_t* code = nullptr,
               std::string* reason = nullptr) {
        try {
            Value result = MGRpcClient::defaultClient()->executeMethodParams(m, params);
            if (code) *code = -1;
            return result;
        } catch (const MGRpcException& e) {
            if (code) *code = e.code();
            if (reason) *reason = e.description();
            return Value();
        }
    }

    sandbox::RpcGateway gateway;
};
