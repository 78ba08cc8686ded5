// A notice given once a wait has lasted: made before a call that may wait, it calls notice from a
// thread of its own when it is still there after delay, and not at all when it goes before.
// talopts and the dialog say so when another change keeps them waiting. Pure C++: no Win32.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace talopts {

class NoticeAfter {
 public:
  NoticeAfter(std::chrono::milliseconds delay, std::function<void()> notice)
      : thread_([this, delay, notice = std::move(notice)] {
          bool ended = false;
          {
            std::unique_lock<std::mutex> lock(mutex_);
            ended = ended_.wait_for(lock, delay, [this] { return done_; });
          }
          if (!ended) notice();
        }) {}
  ~NoticeAfter() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }
  NoticeAfter(const NoticeAfter&) = delete;
  NoticeAfter& operator=(const NoticeAfter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace talopts
