// The texts of the main window's displays: the CD time formats of the track list, the track
// menu and the time displays, and the rule by which a text goes onto the LED display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/player_view.h"

// The display's width in LED characters.
constexpr int32_t kDisplayChars = 27;

// "H:MM:SS" of a time in frames, with ".FF" (frames) when asked.
std::string FormatCDTime(int32_t frames, bool withFrames);
// The track menu's and track-time display's "MM:SS": FormatCDTime without its first two
// characters.
std::string FormatTrackTime(int32_t frames);
// `number` in decimal, left-padded with "0" to `width`.
std::string ZeroPad(int64_t number, int32_t width);
// The play-time display's "MM:SS" of a position in milliseconds (minutes taken mod 60).
std::string FormatPlayTime(int32_t ms);
// The disc-time display: minutes and seconds of every track's whole seconds summed separately,
// shown as minutes (no leading zero) ":" seconds (two digits).
std::string FormatDiscTime(const std::vector<int32_t>& trackFrames);
// The caption ShowText puts on a display of `numChars` characters: longer texts scroll in from
// the right after `numChars` blanks. Upper-cased in the user's locale.
TDisplayText DisplayTextFor(const std::string& text, int32_t numChars);
// `text` upper-cased in the user's locale (UTF-8 in and out); `chars` receives its length in
// characters.
std::string UpperCaseText(const std::string& text, int32_t* chars = nullptr);
