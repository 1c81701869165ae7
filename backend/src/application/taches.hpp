#pragma once
// The worker pool that runs the commands.
//
// Tasks are detached: nobody waits for one, and each runs to its end on one worker. A task that
// throws ends the process through the failure hook (see journal.hpp).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvex {

class PoolTaches {
 public:
  // `ouvriers` threads; at least two, so that a command that does not touch the book (the log)
  // runs beside one that holds it.
  explicit PoolTaches(unsigned ouvriers = 0);
  // Runs the tasks still queued, then joins the workers.
  ~PoolTaches();
  PoolTaches(const PoolTaches&) = delete;
  PoolTaches& operator=(const PoolTaches&) = delete;

  void lancer(std::function<void()> tache);

 private:
  void travailler();

  std::mutex mutex_;
  std::condition_variable reveil_;
  std::deque<std::function<void()>> file_;
  bool arret_ = false;
  std::vector<std::thread> ouvriers_;
};

}  // namespace korvex
