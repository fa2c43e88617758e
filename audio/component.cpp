/*
 * Keeps free notifications as two-way links: each partner lists the other, so whichever is
 * destroyed first can tell the one that remains.
 */
#include "audio/component.h"

#include <algorithm>

TComponent::~TComponent() {
  destroying_ = true;
  std::vector<TComponent*> partners;
  // Emptied first, so a partner that calls RemoveFreeNotification from its Notification cannot
  // alter the list being walked.
  partners.swap(notified_);
  for (TComponent* other : partners) {
    auto& theirs = other->notified_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, TOperation::opRemove);
  }
}

void TComponent::EndLoad() {
  if (!loading_) return;
  // Cleared before Loaded, since an override such as TMMAudioLine's would do nothing while
  // Loading() is true.
  loading_ = false;
  Loaded();
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  if (std::find(notified_.begin(), notified_.end(), other) == notified_.end()) {
    notified_.push_back(other);
  }
  auto& theirs = other->notified_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  notified_.erase(std::remove(notified_.begin(), notified_.end(), other), notified_.end());
  auto& theirs = other->notified_;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::Notification(TComponent*, TOperation) {}
