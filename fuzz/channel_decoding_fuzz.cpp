// The channel API's reply decoding on hostile bodies: DecodeGzipBase64's
// decodingJSON and duvLFCGzipUtillity's inflation give a value or nothing,
// never a crash, an endless loop or more than their cap of memory; a decoded
// reply is a JSON container. Seeds are replies from the fake server's encoder
// under the key table the target installs (offsets (i * 7919 + 13) % 60000).
#include <cstdlib>
#include <string>

#include "channel/core/DecodeGzipBase64.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/core/duvLFCGzipUtillity.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PlistFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/channel_decoding_fuzz.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    Value key = Value::mutableArray();
    for (int i = 0; i < 64; ++i) key.add(Value((i * 7919 + 13) % 60000));
    PlistFile::write(std::string(folder) + "/ZQDeploy.plist",
                     Value::dictionary({{"apiBase", "http://127.0.0.1/sdkapicoupon2/"}, {"codingKey", key}}), false);
    NSBundle::setMainBundlePath(folder);
    ZQRouteTable::reloadDeployment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Value body = Value::data(data, size);
    Value inflated = duvLFCGzipUtillity::uncompressZippedData(body);
    if (inflated && inflated.bytes().size() > duvLFCGzipUtillity::kMaxInflatedBytes) std::abort();
    Value reply = DecodeGzipBase64::decodingJSON(body);
    if (reply && !reply.isDictionary() && !reply.isArray()) std::abort();
    return 0;
}
