// Sends one request to the URL it is given through the program's shared
// HTTP client, waits for its answer and exits with the client still alive,
// as the application does. Exit status 0 once answered (even with an error).
#include <cstdio>
#include <cstdlib>

#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  bool done = false;
  kit::HttpRequest request;
  request.url = argv[1];
  kit::HttpClient::shared()->send(request, [&](const kit::HttpResponse&, const kit::OptError& error) {
    if (error) std::printf("%s\n", error->localizedDescription.c_str());
    done = true;
  });
  if (!kit::RunLoop::main().runUntil([&] { return done; }, 60)) return 3;
  std::exit(0);
}
