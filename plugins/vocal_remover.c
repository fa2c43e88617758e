/*
 * Vocal Remover: an example DSP plug-in in the older layout ("MMPlugInDSPGetHeader"), in which
 * the player writes the format and the buffer length into the module before Init and Restart,
 * and every buffer holds numSamples frames.
 *
 * Modules:
 *   0 "Vocal Remover"             both channels carry left minus right: whatever is mixed into
 *                                 the centre (usually the voice, often bass and drums) cancels.
 *   1 "Vocal Remover (Keep Bass)" the same, with the centre's low end (below about 150 Hz) added
 *                                 back, so bass and kick drum survive.
 * Mono sound passes unchanged (there is no centre to tell apart).
 */
#include <math.h>
#include <stddef.h>

#include "plugins/zub_dsp_plugin.h"

#define EXPORT __attribute__((visibility("default")))

static const double kBassCutoffHz = 150.0;
static const double kPi = 3.14159265358979323846;

/* The low-pass of module 1 over the centre signal: one pole. */
static struct {
  double coefficient; /* weight of the previous output */
  double state;
} bass;

static short Saturate(double value) {
  if (value > 32767.0) return 32767;
  if (value < -32768.0) return -32768;
  return (short)lrint(value);
}

static int Prepare(MMPlugInDSPModule* this_mod) {
  if (this_mod->sRate <= 0 || this_mod->numSamples < 0) return 1;
  bass.coefficient = exp(-2.0 * kPi * kBassCutoffHz / this_mod->sRate);
  bass.state = 0.0;
  return 0;
}

static void Quit(MMPlugInDSPModule* this_mod) {
  (void)this_mod;
}

static void RemoveCentre(const MMPlugInDSPModule* this_mod, short int* samples, int keepBass) {
  if (this_mod->nCh != 2) return;
  for (int i = 0; i < this_mod->numSamples; ++i) {
    const double left = samples[2 * i];
    const double right = samples[2 * i + 1];
    double out = left - right;
    if (keepBass) {
      const double centre = (left + right) / 2.0;
      bass.state = centre + bass.coefficient * (bass.state - centre);
      out += bass.state;
    }
    const short value = Saturate(out);
    samples[2 * i] = value;
    samples[2 * i + 1] = value;
  }
}

static int Remove(MMPlugInDSPModule* this_mod, short int* samples) {
  RemoveCentre(this_mod, samples, 0);
  return 0;
}

static int RemoveKeepBass(MMPlugInDSPModule* this_mod, short int* samples) {
  RemoveCentre(this_mod, samples, 1);
  return 0;
}

static MMPlugInDSPModule modules[] = {
    {"Vocal Remover", NULL, NULL, 0, 0, 0, NULL, Prepare, Prepare, Remove, {NULL, NULL}, Quit},
    {"Vocal Remover (Keep Bass)",
     NULL,
     NULL,
     0,
     0,
     0,
     NULL,
     Prepare,
     Prepare,
     RemoveKeepBass,
     {NULL, NULL},
     Quit},
};

static MMPlugInDSPModule* GetModule(int index) {
  if (index < 0 || index >= (int)(sizeof modules / sizeof modules[0])) return NULL;
  return &modules[index];
}

static MMPlugInDSPHeader header = {DSP_HDRVER, "zub Vocal Remover v1.0", GetModule};

EXPORT MMPlugInDSPHeader* MMPlugInDSPGetHeader(void) {
  return &header;
}
