#pragma once
// Time services for tests: pauses and tones are recorded and return at once. An optional
// hook runs at every pause (for example to release a busy file after a number of retries).
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/services.h"

namespace tav::test {

class RecordingTime : public TimeServices {
 public:
  RecordingTime() : scope_(this) {}  // installed for the life of the object
  void pause(int hundredths) override {
    pauses.push_back(hundredths);
    if (onPause) onPause(int(pauses.size()));
  }
  void tone(int frequency, double duration) override { tones.emplace_back(frequency, duration); }

  int total() const {
    int sum = 0;
    for (int p : pauses) sum += p;
    return sum;
  }

  std::vector<int> pauses;
  std::vector<std::pair<int, double>> tones;
  std::function<void(int count)> onPause;

 private:
  ScopedTimeServices scope_;
};

}  // namespace tav::test
