// TMMGallery: a frameless window that shows every control of the widget set in every state,
// with live displays fed by a synthesized signal (Feed). zub-gallery shows it; the tests and
// docs/make_widget_pictures.sh take its picture.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "vis/level.h"
#include "vis/spectrum.h"

class TMMLEDLabel;
class TMMWindowStyler;
class TMMPopupMenu;

class TMMGallery : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 560;
  static constexpr int kHeight = 367;

  // `peaks` drives the displays' peak fall-back; `mixer` is the mixer service the two mixer
  // sliders are bound to (the sound server's when null).
  TMMGallery(PeakTimerService& peaks, std::shared_ptr<MixerService> mixer,
             QWidget* parent = nullptr);
  ~TMMGallery() override;

  // Feeds the displays block `frame` of a synthesized piece (33 blocks a second).
  void Feed(int frame);

  TMMLEDLabel* ScrollingLabel() const { return scrolling_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TMMSpectrum spectrum_;
  TMMLevel level1_;
  TMMLevel level2_;
  std::unique_ptr<TMMWaveOutMixer> mixer_;
  TMMMixerSlider masterVolume_;
  TMMMixerSlider panner_;
  std::vector<int16_t> block_;
  TMMLEDLabel* scrolling_ = nullptr;
  TMMWindowStyler* styler_ = nullptr;
  TMMPopupMenu* menu_ = nullptr;
};
