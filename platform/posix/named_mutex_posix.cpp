/*
 * Named mutexes within one process: a registry maps each name to a shared State, so every
 * NamedMutex made with the same name locks the same State. The lock is recursive for its owning
 * thread, counted by depth, and other threads wait on the condition variable until depth is back
 * to 0 or the timeout passes.
 */
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/named_mutex.h"

namespace platform {

namespace {
struct Registry;
}  // namespace

struct NamedMutex::State {
  std::mutex guard;
  std::condition_variable released;
  std::thread::id owner;
  int depth = 0;
  // Every mutex keeps the registry it is named in: one that a static object holds (the
  // process's log, a timer) may go at the exit after the registry's own static holder.
  std::shared_ptr<Registry> registry;
};

namespace {

struct Registry {
  std::mutex guard;
  std::map<std::string, std::weak_ptr<NamedMutex::State>> names;
};

std::shared_ptr<Registry> TheRegistry() {
  static const auto instance = std::make_shared<Registry>();
  return instance;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) {
  const std::shared_ptr<Registry> registry = TheRegistry();
  std::lock_guard lock(registry->guard);
  // operator[] adds an empty weak_ptr for a new name, and a name whose holders are all gone has an
  // expired one; either way a fresh State is made.
  auto& entry = registry->names[name];
  state_ = entry.lock();
  if (!state_) {
    state_ = std::make_shared<State>();
    state_->registry = registry;
    entry = state_;
  }
}

NamedMutex::~NamedMutex() {
  const std::shared_ptr<Registry> registry = state_->registry;
  std::lock_guard lock(registry->guard);
  state_.reset();
  auto& names = registry->names;
  // After this holder's State is dropped, every name whose State has gone is erased, not only this
  // one.
  for (auto it = names.begin(); it != names.end();) {
    it = it->second.expired() ? names.erase(it) : std::next(it);
  }
}

bool NamedMutex::Wait(uint32_t timeout_ms) {
  std::unique_lock lock(state_->guard);
  const auto self = std::this_thread::get_id();
  const bool obtained = state_->released.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return state_->depth == 0 || state_->owner == self;
  });
  if (!obtained) return false;
  state_->owner = self;
  ++state_->depth;
  return true;
}

void NamedMutex::Release() {
  std::lock_guard lock(state_->guard);
  // A release from a thread that does not own the mutex, or without a matching Wait, changes
  // nothing.
  if (state_->depth == 0 || state_->owner != std::this_thread::get_id()) return;
  if (--state_->depth == 0) {
    state_->owner = {};
    state_->released.notify_one();
  }
}

bool NamedMutex::IsValid() const {
  return state_ != nullptr;
}

}  // namespace platform
