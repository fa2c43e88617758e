// Shared pieces of the DSP panel's tests: a scripted view that answers the panel's questions and
// records what it was told.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dsp/dsp_panel.h"

class ScriptedPanelView : public DspPanelView {
 public:
  void ControlChanged(DspControl control, int index) override {
    changes.emplace_back(control, index);
  }
  bool Confirm(const std::string& text) override {
    questions.push_back(text);
    return answerYes;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::optional<std::filesystem::path> ChoosePlugin() override { return Next(); }
  std::optional<std::filesystem::path> ChoosePresetToLoad() override { return Next(); }
  std::optional<std::filesystem::path> ChoosePresetToSave() override { return Next(); }

  // How often a wheel reported a change.
  int WheelChanges(DspWheel wheel) const {
    int n = 0;
    for (const auto& [control, index] : changes)
      n += control == DspControl::Wheel && index == static_cast<int>(wheel);
    return n;
  }

  bool answerYes = false;
  // The files the dialogs answer with, in turn; none (or an empty queue) is a cancel.
  std::deque<std::optional<std::filesystem::path>> files;
  std::vector<std::pair<DspControl, int>> changes;
  std::vector<std::string> questions, errors, messages;

 private:
  std::optional<std::filesystem::path> Next() {
    if (files.empty()) return std::nullopt;
    auto file = files.front();
    files.pop_front();
    return file;
  }
};
