/*
 * Stereo Tools: an example DSP plug-in in the standard layout ("winampDSPGetHeader2").
 *
 * Modules:
 *   0 "Stereo Widener"  doubles the difference between the channels (the side signal) while
 *                       keeping their sum (the mid signal): a wider stereo image.
 *   1 "Mono Downmix"    both channels carry their average.
 *   2 "Channel Swap"    left and right trade places.
 * Mono sound passes unchanged. The modules keep no state, so one module may serve several slots.
 */
#include <stddef.h>

#include "plugins/zub_dsp_plugin.h"

#define EXPORT __attribute__((visibility("default")))

static short Saturate(int value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return (short)value;
}

static int InitModule(winampDSPModule* this_mod) {
  (void)this_mod;
  return 0;
}

static void QuitModule(winampDSPModule* this_mod) {
  (void)this_mod;
}

static int Widen(winampDSPModule* this_mod, short int* samples, int numsamples, int bps, int nch,
                 int srate) {
  (void)this_mod;
  (void)srate;
  if (bps != 16 || nch != 2) return numsamples;
  for (int i = 0; i < numsamples; ++i) {
    const int left = samples[2 * i];
    const int right = samples[2 * i + 1];
    const int mid = left + right;  /* twice the mid signal */
    const int side = left - right; /* twice the side signal */
    /* mid + 2 x side on the left, mid - 2 x side on the right */
    samples[2 * i] = Saturate((mid + 2 * side) / 2);
    samples[2 * i + 1] = Saturate((mid - 2 * side) / 2);
  }
  return numsamples;
}

static int Downmix(winampDSPModule* this_mod, short int* samples, int numsamples, int bps, int nch,
                   int srate) {
  (void)this_mod;
  (void)srate;
  if (bps != 16 || nch != 2) return numsamples;
  for (int i = 0; i < numsamples; ++i) {
    const short mono = (short)((samples[2 * i] + samples[2 * i + 1]) / 2);
    samples[2 * i] = mono;
    samples[2 * i + 1] = mono;
  }
  return numsamples;
}

static int Swap(winampDSPModule* this_mod, short int* samples, int numsamples, int bps, int nch,
                int srate) {
  (void)this_mod;
  (void)srate;
  if (bps != 16 || nch != 2) return numsamples;
  for (int i = 0; i < numsamples; ++i) {
    const short left = samples[2 * i];
    samples[2 * i] = samples[2 * i + 1];
    samples[2 * i + 1] = left;
  }
  return numsamples;
}

static winampDSPModule modules[] = {
    {"Stereo Widener", NULL, NULL, NULL, InitModule, Widen, QuitModule, NULL},
    {"Mono Downmix", NULL, NULL, NULL, InitModule, Downmix, QuitModule, NULL},
    {"Channel Swap", NULL, NULL, NULL, InitModule, Swap, QuitModule, NULL},
};

static winampDSPModule* GetModule(int index) {
  if (index < 0 || index >= (int)(sizeof modules / sizeof modules[0])) return NULL;
  return &modules[index];
}

static winampDSPHeader header = {DSP_HDRVER, "zub Stereo Tools v1.0", GetModule};

EXPORT winampDSPHeader* winampDSPGetHeader2(void) {
  return &header;
}
