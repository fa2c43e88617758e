// The mixer binding: the player's master volume and balance act on the sound card's mixer.
//
//   TMMMixerDevice   picks a mixer of the mixer service by number (DeviceId);
//   TMMAudioLine     a line of that mixer, located by component type (the wave output) or id;
//   TMMVolumeControl the line's volume, one value per channel; its PanValue scales the channels;
//   TMMPanControl    the line's pan, simulated through the volume control when the line has
//                    none (PanPosition −32768 .. 32767 becomes the volume control's PanValue);
//   TMMMixerSlider   the widget-free model a mixer slider widget binds to: range, position,
//                    enabled, and the user's change written back to the control.
//
// Changes travel down as notices through observers: the mixer tells its lines (TMMDeviceChange,
// TMMLineChange, TMMControlChange), a line tells its controls (TMMLineIdChange after it was
// located again, TMMControlChange), a control tells its sliders (TMMControlIdChange,
// TMMControlChange). An observable notifies its observers from the last added to the first; an
// observer ignores notices while its UpdateLock is raised. The mixer is never opened, so no
// notices come from the service itself: every notice follows something the program did.
//
// Threads: all of it runs on the main thread.
//
// Files: mixer_notice.h (notices, observers), mixer_device.h, audio_line.h, mixer_control.h
// (the controls, volume and pan), mixer_slider.h, wave_out_mixer.h (the player's binding).
#pragma once

#include "audio/audio_line.h"
#include "audio/mixer_control.h"
#include "audio/mixer_device.h"
#include "audio/mixer_notice.h"
#include "audio/mixer_slider.h"
#include "audio/wave_out_mixer.h"
