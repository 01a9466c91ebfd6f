// What the stand-in saw, kept for tests: requests, and reports that pages post.
#pragma once

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

namespace zen::standin {

class Recorder {
 public:
  void add_request(nlohmann::json entry);
  void add_report(nlohmann::json entry);
  nlohmann::json requests() const;
  nlohmann::json reports() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> requests_;
  std::vector<nlohmann::json> reports_;
};

}  // namespace zen::standin
