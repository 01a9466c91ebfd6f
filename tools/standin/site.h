// The stand-in's routes: the chat app's pages plus endpoints that let tests see traffic.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "recorder.h"

namespace httplib {
class Server;
}

namespace zen::standin {

struct SiteOptions {
  int port = 8443;
  int alt_port = 8444;    // 0: none
  int http_port = 8080;   // 0: none
  std::string root;       // served under /t/ when set
  std::string home;       // served at "/" instead of the chat page when set
  int home_delay_ms = 0;  // holds the answer at "/" this long (keeps a splash page on screen)
};

class Site {
 public:
  explicit Site(SiteOptions options);

  // Adds every route to a server that listens on `port` with `scheme` ("https" or "http").
  void install(httplib::Server& server, int port, std::string_view scheme);

  // True for the origins this stand-in itself serves.
  bool own_origin(std::string_view origin) const;

 private:
  SiteOptions options_;
  std::set<std::string, std::less<>> origins_;
  Recorder recorder_;
};

}  // namespace zen::standin
