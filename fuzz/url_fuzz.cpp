// The URL reader: any text gives a URL or nil, never a crash. A URL it accepts
// must read back from its own absolute text, and resolving a second text
// against it must give a URL or nil.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "platform/runtime/NSURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string text = in.ConsumeRandomLengthString(4096);
    const std::string relative = in.ConsumeRemainingBytesAsString();

    Value url = NSURL::URLWithString(text);
    if (url.isNil()) return 0;
    if (!url.isURL()) std::abort();
    (void)NSURL::scheme(url), (void)NSURL::host(url), (void)NSURL::port(url), (void)NSURL::user(url);
    (void)NSURL::password(url), (void)NSURL::query(url), (void)NSURL::fragment(url);
    (void)NSURL::resourceSpecifier(url), (void)NSURL::path(url), (void)NSURL::lastPathComponent(url);
    (void)NSURL::pathExtension(url), (void)NSURL::isFileURL(url);
    (void)NSURL::URLByDeletingLastPathComponent(url);
    (void)NSURL::URLByAppendingPathComponent(url, relative);

    const std::string absolute = NSURL::absoluteString(url);
    Value again = NSURL::URLWithString(absolute);
    if (!again.isURL() || NSURL::absoluteString(again) != absolute) std::abort();

    Value resolved = NSURL::URLWithStringRelativeToURL(relative, url);
    if (!resolved.isNil() && !resolved.isURL()) std::abort();
    if (resolved.isURL()) (void)NSURL::absoluteString(resolved), (void)NSURL::path(resolved);
    (void)NSURL::removeDotSegments(relative);
    return 0;
}
