#include "widgets/mixer_slider.h"

#include <exception>

#include "audio/mixer.h"

TMMMixerSliderWidget::TMMMixerSliderWidget(TMMMixerSlider& model, Qt::Orientation orientation,
                                           QWidget* parent)
    : TMMSlider(orientation, parent), model_(model) {
  model_.SetOnUpdate([this](TMMMixerSlider*) { Follow(); });
  connect(this, &QAbstractSlider::valueChanged, this, &TMMMixerSliderWidget::UserMoved);
  Follow();
}

TMMMixerSliderWidget::~TMMMixerSliderWidget() {
  model_.SetOnUpdate({});
}

void TMMMixerSliderWidget::Follow() {
  following_ = true;
  setRange(model_.Minimum(), model_.Maximum());
  setPageStep(qMax(1, (model_.Maximum() - model_.Minimum()) / 8));
  setValue(model_.Position());
  setEnabled(model_.IsEnabled());
  following_ = false;
}

void TMMMixerSliderWidget::UserMoved(int position) {
  if (following_) return;
  try {
    model_.UserChange(position);
  } catch (const std::exception& e) {
    // Nothing may leave a Qt event handler; the window decides how to show the failure.
    emit Failed(QString::fromLocal8Bit(e.what()));
  }
  // The model may have refused the position (a disabled control keeps its own).
  Follow();
}
