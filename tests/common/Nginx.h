#ifndef ZV_TESTS_NGINX_H
#define ZV_TESTS_NGINX_H

// The one starter of nginx for tests and benchmarks: daemon off, a
// throw-away configuration, its pid, logs and temporary files under prefix,
// serving folder root on ip:port. The caller stops it by its process id
// (signal SIGTERM, then stop).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace zvtest {

// A TCP connect to ip:port succeeds within ms.
inline bool listening(const char* ip, unsigned port, int ms) {
  return waitFor(
      [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, ip, &a.sin_addr);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ok;
      },
      ms);
}

// False with why when nginx did not come up.
inline bool startNginx(TestProcess& nginx, const std::string& prefix, const std::string& root, const char* ip,
                       unsigned port, std::string& why) {
  runProgram("/bin/mkdir", {"-p", prefix + "/temp"});
  const std::string t = prefix + "/temp/";
  writeFile(prefix + "/nginx.conf",
            "daemon off;\nworker_processes 1;\nuser root;\npid " + prefix + "/nginx.pid;\nerror_log " + prefix +
                "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                "  client_body_temp_path " + t + "body;\n  proxy_temp_path " + t + "proxy;\n"
                "  fastcgi_temp_path " + t + "fastcgi;\n  uwsgi_temp_path " + t + "uwsgi;\n"
                "  scgi_temp_path " + t + "scgi;\n  sendfile on;\n  tcp_nopush on;\n"
                "  default_type application/octet-stream;\n  server {\n    listen " + ip + ":" +
                std::to_string(port) + ";\n    root " + root + ";\n  }\n}\n");
  if (!nginx.start({"/usr/sbin/nginx", "-p", prefix, "-e", prefix + "/error.log", "-c", prefix + "/nginx.conf"}) ||
      !listening(ip, port, 10000)) {
    why = "nginx did not start: " + nginx.output() + readFile(prefix + "/error.log");
    return false;
  }
  return true;
}

}  // namespace zvtest

#endif
