// desktop-server: Pelorant's local server. It keeps the projects in an SQLite database in
// the user's data folder and serves them, with their change streams, images, model-server
// forwarding and local files, to the UI on http://localhost:3456.

#include "config.hpp"
#include "http/event_hub.hpp"
#include "http/server.hpp"
#include "service/app_state.hpp"
#include "service/images.hpp"
#include "service/projects.hpp"
#include "service/trees.hpp"
#include "store/database.hpp"

#include <csignal>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

int main(int argc, char** argv) {
  using namespace pelorant;
  Config config;
  try {
    config = readConfig(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "desktop-server: " << e.what() << "\n\n" << usage();
    return 2;
  }
  if (config.help) {
    std::cout << usage();
    return 0;
  }

  // The signals that stop the server are taken by one thread; the pipe of a closed stream is
  // an error of that write, not of the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // The database and its log are the user's alone.
  umask(077);
#ifdef __GLIBC__
  // Large buffers (bodies, forwarded answers, documents) are mapped on their own and go
  // back to the system when freed; left to itself the allocator raises this threshold
  // after the first such buffer and keeps later ones in its heaps for good.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif

  try {
    std::error_code error;
    std::filesystem::create_directories(config.dataDir, error);
    if (error) throw std::runtime_error("cannot create the data folder " + config.dataDir.string() + ": " + error.message());
    store::Database db(config.dataDir / "pelorant.db");

    http::EventHub events(http::EventHub::Limits{config.server.maxStreams});
    http::Server server(config.server);
    const int port = server.bind();
    service::ProjectService projects(
        db, [&events](const std::string& projectId, std::string event) { events.publish(projectId, std::move(event)); },
        service::DocumentLimits{.maxRecordBytes = config.server.maxBodyBytes});
    service::TreeService trees(db);
    service::ImageService images(db, "http://localhost:" + std::to_string(port));
    service::AppStateService app(db);
    http::Services services{projects, trees, images, app, events};
    server.serve(services);

    std::thread([&server, stopSignals] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      server.stop();
    }).detach();

    std::cout << "desktop-server " << config.server.version << " listening on http://localhost:" << port
              << " (data: " << config.dataDir.string() << ")" << std::endl;
    server.run();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "desktop-server: " << e.what() << std::endl;
    return 1;
  }
}
