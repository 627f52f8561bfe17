#pragma once
// A client of a server this process or test started on the loopback.
#include <httplib.h>

namespace kstest {

// The library's own bounds (5 s to read) are reached by work a busy machine
// merely delays, a sign-in's password hashing under the sanitizers above
// all; these are reached only by a hang. A test that needs a shorter bound
// sets it after.
inline httplib::Client loopbackClient(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(120, 0);
  client.set_read_timeout(300, 0);
  client.set_write_timeout(300, 0);
  return client;
}

}  // namespace kstest
