// The process entry: the only place where the application is put together.
#include <pthread.h>

#include <cstring>
#include <memory>

#include "config/descriptor.h"
#include "services/deep_link.h"
#include "services/notification.h"
#include "services/opener.h"
#include "services/single_instance.h"
#include "src/hooks.h"

namespace {

constexpr std::size_t kDescriptorStack = 8 * 1024 * 1024;

// Builds the descriptor on a worker thread with an 8 MiB stack and waits for it.
zen::shell::Descriptor build_descriptor_on_worker() {
  struct Job {
    std::optional<zen::Result<zen::shell::Descriptor>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kDescriptorStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result.emplace(
            zen::config::build_descriptor(zen::config::kBuildSettings));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    zen::shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    zen::shell::fatal(job.result ? job.result->error().message : "the descriptor was not built");
  }
  return std::move(job.result->value());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zen;
  app::prologue();
  shell::Builder builder(argc, argv);
  builder.service(std::make_unique<services::SingleInstance>(app::second_launch))
      .service(std::make_unique<services::Opener>())
      .service(std::make_unique<services::DeepLink>())
      .service(std::make_unique<services::Notification>())
      .setup(app::setup);
  auto error = builder.run(build_descriptor_on_worker());
  shell::fatal("error while running the Zentrova desktop app: " + error.message);
}
