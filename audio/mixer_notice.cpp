/*
 * Keeps the two-way link between an observable and its observers, so that either side may be
 * destroyed first.
 */
#include "audio/mixer_notice.h"

#include <algorithm>

TMMObservable::~TMMObservable() {
  // Without this an observer that lives longer would erase itself from a destroyed list.
  for (TMMObserver* o : observers_)
    o->observable_ = nullptr;
}

void TMMObservable::NotifyObservers(const TMMChange& change) {
  // A handler may make observers join or leave: walk a copy, skipping those that left.
  const std::vector<TMMObserver*> snapshot = observers_;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    if (std::find(observers_.begin(), observers_.end(), *it) != observers_.end()) {
      (*it)->Update(change);
    }
  }
}

void TMMObserver::SetObservable(TMMObservable* observable) {
  // Joining the same observable again keeps the observer's place in the order and avoids a second
  // entry.
  if (observable == observable_) return;
  if (observable_) {
    auto& list = observable_->observers_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  observable_ = observable;
  if (observable_) observable_->observers_.push_back(this);
}

void TMMObserver::Update(const TMMChange& change) {
  if (updateLock_ == 0 && handler_) handler_(change);
}
