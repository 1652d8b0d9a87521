// WebTestPages: the pages the web-view tests load, added as routes to a
// FakeServer. Every page is plain HTML with a little script; query values are
// percent-decoded here, with the sandbox's own code.
//
//   /page?title=T              a page titled T (default "Page A")
//   /messages?n=N&name=H       posts 0..N-1 to handler H, then "done"; a
//                              missing handler sets the title "no handler"
//   /link?to=U                 clicks a link to U once loaded
//   /script-nav?to=U           sets location to U once loaded
//   /iframe?to=U               a page with an iframe of U
//   /redirect?to=U             302 to U
//   /alert?text=T              alert(T), then the title "after alert"
//   /open                      window.open; the title says what it gave
//   /slow                      a page after 3 s (real time)
//   /broken                    500 with a page titled "Broken"
//   /colour?c=#rrggbb          a page filled with that colour
//   /tap                       the title tells where a click landed
//   /record (any method)       echoes nothing, records the body (see requests())
//
// Thread safety: as FakeServer.
#pragma once

#include <string>

#include "sandbox/FakeServer.h"

namespace sandbox {

void addWebTestPages(FakeServer& server);
// The decoded value of `key` in a raw query ("" when absent).
std::string queryValue(const std::string& query, const std::string& key);

}  // namespace sandbox
