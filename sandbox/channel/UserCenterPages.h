// UserCenterPages: the user centre's web pages on the fake channel API, by
// GET under the API base: the task page "Agreement/rw" (its sign checked with
// the fake's own MD5 and the configured key; a wrong or missing sign gets 403),
// its second page "Agreement/rw2" with a "quorin://rw" link, the
// customer-service page "sdkservicesdk/sdk_kefu_index" (username, type,
// cpsId and appid required) and the title-level help page "Agreement/tx".
//
// Stateless; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace sandbox::channel::UserCenterPages {

struct Page {
    int status = 200;
    std::string title;
    std::string body;  // HTML inside the page's body, after the title
};

bool isPage(const std::string& route);
// The page for a request to `route` with the (decoded) query.
Page render(const std::string& route, const std::map<std::string, std::string>& query, const std::string& taskSignKey);
// Lower-case hexadecimal MD5 of the bytes.
std::string md5Hex(std::string_view bytes);

}  // namespace sandbox::channel::UserCenterPages
