#pragma once
// A value that can only be reached with its lock held.

#include <mutex>
#include <utility>

namespace korvex {

template <class T>
class Verrouille {
 public:
  // The value with the lock held until the access is dropped.
  class Acces {
   public:
    Acces(std::mutex& m, T& v) : verrou_(m), valeur_(v) {}
    T& operator*() { return valeur_; }
    T* operator->() { return &valeur_; }

   private:
    std::unique_lock<std::mutex> verrou_;
    T& valeur_;
  };

  Verrouille() = default;
  explicit Verrouille(T valeur) : valeur_(std::move(valeur)) {}
  Verrouille(const Verrouille&) = delete;
  Verrouille& operator=(const Verrouille&) = delete;

  [[nodiscard]] Acces verrouiller() { return Acces(mutex_, valeur_); }

 private:
  std::mutex mutex_;
  T valeur_{};
};

}  // namespace korvex
