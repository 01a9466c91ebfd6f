#include "recorder.h"

namespace zen::standin {

void Recorder::add_request(nlohmann::json entry) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(entry));
}

void Recorder::add_report(nlohmann::json entry) {
  std::lock_guard lock(mutex_);
  reports_.push_back(std::move(entry));
}

nlohmann::json Recorder::requests() const {
  std::lock_guard lock(mutex_);
  return nlohmann::json(requests_);
}

nlohmann::json Recorder::reports() const {
  std::lock_guard lock(mutex_);
  return nlohmann::json(reports_);
}

void Recorder::reset() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  reports_.clear();
}

}  // namespace zen::standin
