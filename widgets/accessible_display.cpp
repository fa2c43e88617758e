// The display controls as assistive technology sees them: their role, the text they show through
// the text interface (read only: no cursor, no selection), a gauge's number through the value
// interface, and the events that say when either changed.
#include <QAccessibleWidget>

#include "widgets/skin.h"

namespace skin {
namespace {

class AccessibleDisplay : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleValueInterface {
 public:
  AccessibleDisplay(QWidget* w, const TMMAccessibleControl* control)
      : QAccessibleWidget(w, control->AccessibleRole()), control_(control) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return control_->AccessibleValue();
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
      return widget()->toolTip();
    }
    return QAccessibleWidget::text(t);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::ValueInterface && control_->AccessibleNumber())
      return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The text interface: what the control shows.
  QString text(int startOffset, int endOffset) const override {
    return control_->AccessibleValue().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override {
    return static_cast<int>(control_->AccessibleValue().size());
  }
  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

  // The value interface: a gauge's number, read only.
  QVariant currentValue() const override { return Number().value; }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return Number().maximum; }
  QVariant minimumValue() const override { return Number().minimum; }
  QVariant minimumStepSize() const override { return 1.0; }

 private:
  AccessibleRange Number() const {
    return control_->AccessibleNumber().value_or(AccessibleRange{});
  }

  const TMMAccessibleControl* control_;
};

QAccessibleInterface* DisplayFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  if (auto* control = dynamic_cast<const TMMAccessibleControl*>(widget)) {
    return new AccessibleDisplay(widget, control);
  }
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  // Qt keeps the factory list for the process; one entry is enough.
  static const bool installed = [] {
    QAccessible::installFactory(DisplayFactory);
    return true;
  }();
  (void)installed;
}

void AnnounceChange(QWidget* control, const QString& before) {
  // Only an active bridge (a screen reader listening) takes events; Qt drops them otherwise.
  if (!QAccessible::isActive()) return;
  const auto* shown = dynamic_cast<const TMMAccessibleControl*>(control);
  if (!shown) return;
  if (const QString after = shown->AccessibleValue(); after != before) {
    QAccessibleTextUpdateEvent event(control, 0, before, after);
    QAccessible::updateAccessibility(&event);
  }
  if (const auto number = shown->AccessibleNumber()) {
    QAccessibleValueChangeEvent event(control, number->value);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace skin
