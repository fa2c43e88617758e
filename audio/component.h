// TComponent: the small component framework under every sound component and display.
//
// It gives what the chain needs of a window layout: a name, a "being loaded" state ended by
// Loaded(), a "being destroyed" state, and free notifications (a component told about another's
// destruction through Notification). Components live and change on the main thread.
#pragma once

#include <string>
#include <vector>

class TComponent {
 public:
  enum class TOperation { opInsert, opRemove };

  TComponent() = default;
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // The layout is being loaded: formats are not passed on until EndLoad, which calls Loaded.
  void BeginLoad() { loading_ = true; }
  void EndLoad();
  bool Loading() const { return loading_; }
  bool Destroying() const { return destroying_; }

  // `other` will receive Notification(this, opRemove) when this component is destroyed, and
  // this one when `other` is.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

 protected:
  virtual void Loaded() {}
  virtual void Notification(TComponent* component, TOperation operation);
  // A destructor that still works (closing a device, stopping a chain) calls this first, so that
  // what it runs sees Destroying(). It must be the most derived destructor, because a base's runs
  // after the derived members are gone: the wave output and the connector are final for that;
  // the one class family meant for deriving, the mixer controls, has each leaf call it.
  void MarkDestroying() { destroying_ = true; }

 private:
  std::string name_;
  bool loading_ = false;
  bool destroying_ = false;
  std::vector<TComponent*> notified_;
};
