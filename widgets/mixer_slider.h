// TMMMixerSliderWidget: a TMMSlider bound to a mixer-slider model (TMMMixerSlider): the model
// gives the range, the position and whether the slider can be used (a slider without a usable
// control is grey and stands in the middle); moving the slider hands the new position to the
// model, which writes the mixer control. When the control changes, the slider follows. A write
// the mixer refuses is reported with Failed (the window shows it) and the slider goes back to
// what the model holds.
//
// The model must outlive the widget. Threads: main thread only, as the model.
#pragma once

#include "widgets/slider.h"

class TMMMixerSlider;

class TMMMixerSliderWidget : public TMMSlider {
  Q_OBJECT

 public:
  TMMMixerSliderWidget(TMMMixerSlider& model, Qt::Orientation orientation = Qt::Horizontal,
                       QWidget* parent = nullptr);
  ~TMMMixerSliderWidget() override;

  TMMMixerSlider& Model() const { return model_; }

 signals:
  void Failed(const QString& message);

 private:
  // Shows the model's range, position and usability.
  void Follow();
  void UserMoved(int position);

  TMMMixerSlider& model_;
  bool following_ = false;
};
