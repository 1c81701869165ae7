/*
 * Workers sleep on one condition variable and take tasks from a shared queue in the order queued;
 * the mutex guards the queue and the stop flag.
 */
#include "application/taches.hpp"

#include <algorithm>

namespace korvex {

PoolTaches::PoolTaches(unsigned ouvriers) {
  // `hardware_concurrency()` may answer 0 when unknown: 0 gives 2 workers, 6 gives 6, 32 gives 8.
  if (ouvriers == 0) ouvriers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < ouvriers; ++i) ouvriers_.emplace_back([this] { travailler(); });
}

PoolTaches::~PoolTaches() {
  {
    std::lock_guard verrou(mutex_);
    arret_ = true;
  }
  reveil_.notify_all();
  for (std::thread& t : ouvriers_) t.join();
}

void PoolTaches::lancer(std::function<void()> tache) {
  {
    std::lock_guard verrou(mutex_);
    file_.push_back(std::move(tache));
  }
  reveil_.notify_one();
}

void PoolTaches::travailler() {
  for (;;) {
    std::function<void()> tache;
    {
      std::unique_lock verrou(mutex_);
      reveil_.wait(verrou, [this] { return arret_ || !file_.empty(); });
      if (file_.empty()) return;  // stopping, and nothing left to run
      tache = std::move(file_.front());
      file_.pop_front();
    }
    // Runs with the mutex released, so a task may itself call `lancer`.
    tache();
  }
}

}  // namespace korvex
